// FileInf::FileTypeMTS: identification of MPEG transport streams by the sync bytes of their
// first 200 packets (188 to 207 bytes each, with or without a 4-byte prefix per packet).
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypeMTS final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// Sets only the type; a stream shorter than 200 packets is declined.
    bool identify() override;
};

} // namespace FileInf
