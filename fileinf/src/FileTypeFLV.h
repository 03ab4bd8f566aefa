// FileInf::FileTypeFLV: identification of Flash video files.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypeFLV final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// A file of at least two tags: ftFLV with the size, the sound of its audio tags and what its
    /// metadata tells of picture, rates, duration and creation.
    bool identify() override;
};

} // namespace FileInf
