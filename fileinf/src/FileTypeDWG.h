// FileInf::FileTypeDWG: identification of AutoCAD drawings.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypeDWG final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// A drawing of a version whose size rule applies: ftDWG with the version text as Misc1
    /// and the size the rule gives.
    bool identify() override;
};

} // namespace FileInf
