// FileInf::FileTypeMagicLantern: identification of Magic Lantern videos (MLV) through
// FileInf::MLVParser.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypeMagicLantern final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// True when the file begins with an "MLVI" block; the record gets the type, the size the
    /// block walk found, the frame rate, the duration and the camera name.
    bool identify() override;
};

} // namespace FileInf
