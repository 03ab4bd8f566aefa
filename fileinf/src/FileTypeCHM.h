// FileInf::FileTypeCHM: identification of compiled HTML help files.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypeCHM final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// ftCHM with the file size that header section 0 records; declines when that section
    /// lies outside the file.
    bool identify() override;
};

} // namespace FileInf
