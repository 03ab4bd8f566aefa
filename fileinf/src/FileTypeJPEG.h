// FileInf::FileTypeJPEG: identification of JPEG pictures (Exif, JFIF, MPO).
// The format is not read yet: the handler declines every file.
#pragma once

#include "fileinf/src/PlaceholderHandler.h"

namespace FileInf {

class FileTypeJPEG final : public PlaceholderHandler {
public:
    using PlaceholderHandler::PlaceholderHandler;
};

} // namespace FileInf
