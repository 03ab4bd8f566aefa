// FileInf::FileTypeRAR: identification of RAR archives (block format 1.5 to 4.x) through the archive walk.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypeRAR final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// True unless the walk fails; the record then has the type, the estimated size, whether
    /// the archive is encrypted, the directory count, and the totals and file count that are not 0.
    bool identify() override;
};

} // namespace FileInf
