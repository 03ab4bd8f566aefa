// FileInf::FileTypeAIFF: identification of IFF "FORM" files (AIFF, AIFF-C, 8SVX, 16SV, ILBM,
// ANIM and other forms).
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypeAIFF final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// A "FORM" file of a known or well-formed form type: the type, the size from the header,
    /// the sound parameters and the author and copyright texts.
    bool identify() override;
};

} // namespace FileInf
