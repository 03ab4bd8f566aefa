// FileInf::FileTypeFoveonX3F: identification of Foveon X3F raw photos: picture size, Exif data of the preview
// and the camera properties.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

#include <cstdint>
#include <string>

namespace FileInf {

class FileTypeFoveonX3F final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    bool identify() override;

private:
    /// The properties of the "PROP" section [offset, offset + length).
    void readProperties(uint64_t offset, uint64_t length);
    /// A zero-terminated little-endian UTF-16 text that ends before end, as UTF-8.
    bool readText(uint64_t position, uint64_t end, std::string& text);
};

} // namespace FileInf
