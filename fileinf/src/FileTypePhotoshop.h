// FileInf::FileTypePhotoshop: identification of Photoshop documents, and of the Sinar CaptureShop
// raw pictures that share their layout.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypePhotoshop final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// ftPSD, or ftCS1 when the image data ends at one of the sizes that Sinar's backs write,
    /// with the picture size and the bits per pixel over all channels.
    bool identify() override;
};

} // namespace FileInf
