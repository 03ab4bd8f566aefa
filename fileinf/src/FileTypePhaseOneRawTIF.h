// FileInf::FileTypePhaseOneRawTIF: identification of Phase One raw containers by their entry directory.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypePhaseOneRawTIF final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    bool identify() override;
};

} // namespace FileInf
