// FileInf::FileTypePCX: identification of ZSoft PCX pictures by their 128-byte header.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypePCX final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// ftPCX with the picture size and bit depth; declines plane layouts that PCX has not.
    bool identify() override;
};

} // namespace FileInf
