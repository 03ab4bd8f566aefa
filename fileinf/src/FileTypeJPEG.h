// FileInf::FileTypeJPEG: identification of JPEG files (generic, JFIF, Exif and multi-picture) with their Exif
// metadata.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypeJPEG final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    bool identify() override;
};

} // namespace FileInf
