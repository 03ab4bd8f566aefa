// FileInf::FileTypeKodakCommonInfoRAW: identification of Kodak "CommonInfo" raw files by their fixed header.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypeKodakCommonInfoRAW final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    bool identify() override;
};

} // namespace FileInf
