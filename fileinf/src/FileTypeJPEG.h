// FileInf::FileTypeJPEG: identification of JPEG files (generic, JFIF, Exif and multi-picture) with their Exif
// metadata.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class JPEGParser;

class FileTypeJPEG final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    bool identify() override;

    /// What identify puts into the record after a walk that did not fail, for a walk made
    /// elsewhere over the same bytes (the scan's, which found the picture); false, with the
    /// record not to be used, where identify also reads an Exif or MPF segment.
    static bool describe(const JPEGParser& parser, FileInfo& info);
};

} // namespace FileInf
