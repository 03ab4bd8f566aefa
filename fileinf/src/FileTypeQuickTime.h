// FileInf::FileTypeQuickTime: identification of QuickTime and ISO media files (MOV, MP4, 3GP,
// M4A and relatives) through the atom parser, with header and media data in one piece.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class QTParserNew;

class FileTypeQuickTime final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// True when the file holds its header and its media data from its start; the record then
    /// has the type from the brands and tracks, and the time stamp, duration, picture size and
    /// audio format the movie states.
    bool identify() override;

    /// What identify puts into the record after a walk that did not fail, for a walk made
    /// elsewhere over the same bytes (the scan's, which found the movie); fileSize as identify
    /// is given it.
    static void describe(const QTParserNew& parser, uint64_t fileSize, FileInfo& info);
};

} // namespace FileInf
