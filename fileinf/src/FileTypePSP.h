// FileInf::FileTypePSP: identification of PaintShop Pro pictures by their block list.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypePSP final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// ftPSP with the picture size, bit depth, creator texts and date and, as the estimated
    /// size, where the block walk ended; declines what the PaintShop Pro parser fails.
    bool identify() override;
};

} // namespace FileInf
