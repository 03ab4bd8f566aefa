// FileInf::FileTypeCanonCRW: identification of Canon CRW raw pictures.
// The format is not read yet: the handler declines every file.
#pragma once

#include "fileinf/src/PlaceholderHandler.h"

namespace FileInf {

class FileTypeCanonCRW final : public PlaceholderHandler {
public:
    using PlaceholderHandler::PlaceholderHandler;
};

} // namespace FileInf
