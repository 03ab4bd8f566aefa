// FileInf::FileTypeRedcode: identification of Redcode (R3D) clips through FileInf::R3DParser.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypeRedcode final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// True when the file begins with a "RED2" atom; the record gets the type and the size
    /// the atom walk found.
    bool identify() override;
};

} // namespace FileInf
