// FileInf::FileTypeCAB: identification of Microsoft cabinet archives.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypeCAB final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// Walks the folder table and the data block headers: ftCAB with the compressed and
    /// uncompressed totals, the file and folder counts and the cabinet size from the header.
    /// Declines a cabinet whose names or data blocks do not lie inside the file.
    bool identify() override;
};

} // namespace FileInf
