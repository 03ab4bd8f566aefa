// FileInf::FileTypeMP3: identification of MPEG audio streams (MP3) through the frame walk,
// with the texts of the stream's last complete ID3 tag.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypeMP3 final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// True when at least 100 frames chain, or fewer that make up the whole file (with its
    /// tags); the record then has the type, the size the walk found, the audio values of the
    /// frames and the tag's texts.
    bool identify() override;
};

} // namespace FileInf
