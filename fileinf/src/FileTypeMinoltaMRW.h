// FileInf::FileTypeMinoltaMRW: identification of Minolta MRW raw files by the TIFF structure inside them.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypeMinoltaMRW final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    bool identify() override;
};

} // namespace FileInf
