// FileInf::FileTypeDC2: identification of Kodak DC20 and DCS200 pictures by their fixed header.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypeDC2 final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    bool identify() override;
};

} // namespace FileInf
