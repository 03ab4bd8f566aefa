// FileInf::FileTypeRIFF: identification of RIFF containers (AVI, WAV, WEBP and others).
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypeRIFF final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// Any file that starts with "RIFF" and a readable form: the type from the form, the size
    /// from the header and what the chunks tell of pictures, frames and sound.
    bool identify() override;
};

} // namespace FileInf
