// FileInf::FileTypeMID: identification of Standard MIDI files by their header and track chunks.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypeMID final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// Walks the track chunks the header announces; the record gets the track count as
    /// AudioChannels and the end of the last track chunk as EstimatedFileSize.
    bool identify() override;
};

} // namespace FileInf
