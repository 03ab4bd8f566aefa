// FileInf::FileTypeMinoltaMRW: identification of Minolta MRW raw pictures.
// The format is not read yet: the handler declines every file.
#pragma once

#include "fileinf/src/PlaceholderHandler.h"

namespace FileInf {

class FileTypeMinoltaMRW final : public PlaceholderHandler {
public:
    using PlaceholderHandler::PlaceholderHandler;
};

} // namespace FileInf
