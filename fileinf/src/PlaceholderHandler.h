// FileInf::PlaceholderHandler: the handler of a format that is not read yet. It stands in the
// probe list at its format's place and declines every file, so later handlers still get theirs.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class PlaceholderHandler : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    bool identify() override { return false; }
};

} // namespace FileInf
