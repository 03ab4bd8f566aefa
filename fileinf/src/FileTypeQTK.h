// FileInf::FileTypeQTK: identification of Apple QuickTake pictures by their fixed header.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypeQTK final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// A "qktk" or "qktn" header: ftQTK with the camera and, for the QuickTake 100, the picture
    /// size from the header. The file's size is left to the caller.
    bool identify() override;
};

} // namespace FileInf
