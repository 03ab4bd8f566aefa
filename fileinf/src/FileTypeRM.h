// FileInf::FileTypeRM: identification of RealMedia files (video or audio only) through FileInf::RMParser.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypeRM final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// True unless the parse fails; the record gets the type, the size the header states and
    /// whatever rates, duration, picture size, audio format and texts the file holds.
    bool identify() override;
};

} // namespace FileInf
