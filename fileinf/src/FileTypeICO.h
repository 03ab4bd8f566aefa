// FileInf::FileTypeICO: identification of Windows icons and cursors by their directory.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypeICO final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// ftICO or ftCUR with the largest picture size and, as the estimated size, the end of
    /// the farthest image; declines a directory that the icon parser fails.
    bool identify() override;
};

} // namespace FileInf
