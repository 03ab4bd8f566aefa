// FileInf::FileTypeSinarIA: identification of Sinar IA raw pictures.
// The format is not read yet: the handler declines every file.
#pragma once

#include "fileinf/src/PlaceholderHandler.h"

namespace FileInf {

class FileTypeSinarIA final : public PlaceholderHandler {
public:
    using PlaceholderHandler::PlaceholderHandler;
};

} // namespace FileInf
