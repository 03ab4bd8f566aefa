// FileInf::FileTypeNikonNDF: identification of Nikon NDF files: Exif data followed by a JPEG picture.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypeNikonNDF final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    bool identify() override;
};

} // namespace FileInf
