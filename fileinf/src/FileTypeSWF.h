// FileInf::FileTypeSWF: identification of Shockwave Flash files.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypeSWF final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// A plain or compressed Flash file whose header and body read: ftSWF with the stage size,
    /// "Compressed" or "Uncompressed" and the size the header and body give.
    bool identify() override;
};

} // namespace FileInf
