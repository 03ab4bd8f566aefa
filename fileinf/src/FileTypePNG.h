// FileInf::FileTypePNG: identification of PNG pictures by their leading IHDR chunk.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypePNG final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// ftPNG with the picture size and the bit depth per sample; declines a file whose first
    /// chunk is not IHDR.
    bool identify() override;
};

} // namespace FileInf
