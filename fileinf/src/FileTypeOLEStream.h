// FileInf::FileTypeOLEStream: identification of OLE compound files (DOC, DOT, XLS, PPT, PUB, JTD
// and other compound files) through the compound-file reader.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypeOLEStream final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// True unless the compound file is inconsistent; the record then has the exact type and
    /// the estimated size.
    bool identify() override;
};

} // namespace FileInf
