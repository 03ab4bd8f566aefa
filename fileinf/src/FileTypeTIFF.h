// FileInf::FileTypeTIFF: identification of TIFF files and the camera raw formats built on TIFF, with their
// Exif metadata.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypeTIFF final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    bool identify() override;
};

} // namespace FileInf
