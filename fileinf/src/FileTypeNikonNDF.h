// FileInf::FileTypeNikonNDF: identification of Nikon NDF dust-off reference pictures.
// The format is not read yet: the handler declines every file.
#pragma once

#include "fileinf/src/PlaceholderHandler.h"

namespace FileInf {

class FileTypeNikonNDF final : public PlaceholderHandler {
public:
    using PlaceholderHandler::PlaceholderHandler;
};

} // namespace FileInf
