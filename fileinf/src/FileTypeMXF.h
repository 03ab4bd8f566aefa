// FileInf::FileTypeMXF: identification of MXF files through FileInf::MXFParser.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypeMXF final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// True unless the file is shorter than 52 bytes; the record gets the type and, when the
    /// packet walk found one, the end of the last packet as EstimatedFileSize.
    bool identify() override;
};

} // namespace FileInf
