// FileInf::FileTypeBitmap: identification of Windows bitmaps (BMP) by their file and information headers.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypeBitmap final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// A core (12-byte) or information (40-byte) header: ftBMP, or ftBMPRaw for a "BR" head,
    /// with the picture size, bit depth and, from the information header, the resolution.
    /// Newer, longer information headers are declined.
    bool identify() override;
};

} // namespace FileInf
