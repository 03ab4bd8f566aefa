// FileInf::FileTypeDSS: identification of DSS and DS2 voice recordings through their header
// blocks and audio block walk.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypeDSS final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// True when the header and the first audio block are those of a DSS or DS2 recording;
    /// the record then has the type, the size, the recording time, duration and bit rate.
    bool identify() override;
};

} // namespace FileInf
