// FileInf::FileTypeASF: identification of Advanced Systems Format files (ASF, WMA, WMV).
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypeASF final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// A file whose first object is a listed ASF object: WMV with a video stream, WMA with
    /// audio only, else ASF; the size, the stream properties, bit rates, duration, creation
    /// time and the content description texts.
    bool identify() override;
};

} // namespace FileInf
