// FileInf::FileTypeQuickTime: identification of QuickTime and ISO media files (MOV, MP4, 3GP and relatives).
// The format is not read yet: the handler declines every file.
#pragma once

#include "fileinf/src/PlaceholderHandler.h"

namespace FileInf {

class FileTypeQuickTime final : public PlaceholderHandler {
public:
    using PlaceholderHandler::PlaceholderHandler;
};

} // namespace FileInf
