// FileInf::FileTypeFujiRAF: identification of Fuji RAF raw files: picture size from the record directory,
// metadata from the embedded JPEG's Exif data.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypeFujiRAF final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    bool identify() override;
};

} // namespace FileInf
