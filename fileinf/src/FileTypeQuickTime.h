// FileInf::FileTypeQuickTime: identification of QuickTime and ISO media files (MOV, MP4, 3GP,
// M4A and relatives) through the atom parser, with header and media data in one piece.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypeQuickTime final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// True when the file holds its header and its media data from its start; the record then
    /// has the type from the brands and tracks, and the time stamp, duration, picture size and
    /// audio format the movie states.
    bool identify() override;
};

} // namespace FileInf
