// FileInf::FileTypeGIF: identification of GIF pictures by their logical screen descriptor.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypeGIF final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// ftGIF with the logical screen size; declines nothing that carries a GIF signature.
    bool identify() override;
};

} // namespace FileInf
