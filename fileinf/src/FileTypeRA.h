// FileInf::FileTypeRA: identification of bare RealAudio files through FileInf::RAParser.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypeRA final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// True unless the parse fails; the record gets the type, the size the header states and
    /// whatever audio format and texts the file holds.
    bool identify() override;
};

} // namespace FileInf
