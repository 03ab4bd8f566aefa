// FileInf::FileTypeMPEG: identification of MPEG-1 and MPEG-2 program streams through the
// program-stream parser.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypeMPEG final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// Reads at most the first 500 packs for the type and the stream parameters; the size is
    /// not walked to the end.
    bool identify() override;
};

} // namespace FileInf
