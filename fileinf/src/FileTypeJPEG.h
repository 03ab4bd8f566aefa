// FileInf::FileTypeJPEG: identification of JPEG files (generic, JFIF, Exif and multi-picture) with their Exif
// metadata.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

#include <cstdint>
#include <memory>

namespace FileInf {

class JPEGParser;

class FileTypeJPEG final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    bool identify() override;

    /// The record identifying a copy of the picture gives (FileSize aside), from a complete
    /// walk made elsewhere from offset 0 of the view (the scan's, which found the picture),
    /// whose first size bytes are the picture. The Exif and MPF segments the walk found are
    /// read as from the copy. Null where that record could differ: the walk ended past size,
    /// the head leads identification to another handler first, the view could not supply
    /// bytes those segments' data lie in, or reading them threw.
    static std::unique_ptr<FileInfo> identifyAsWalked(
        Utils::DataView& view, uint64_t size, const JPEGParser& walk);

private:
    /// What identify puts into the record after a walk that did not fail.
    void describe(const JPEGParser& jpeg);
};

} // namespace FileInf
