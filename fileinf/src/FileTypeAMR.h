// FileInf::FileTypeAMR: identification of AMR narrow-band voice recordings through the frame
// walk.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypeAMR final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// True unless the frame walk fails; the record then has the type, the size the frames
    /// give and, for recordings of at least 100 frames, bit rate and duration.
    bool identify() override;
};

} // namespace FileInf
