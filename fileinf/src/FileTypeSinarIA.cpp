// FileInf::FileTypeSinarIA: Sinar IA identification.
#include "fileinf/src/FileTypeSinarIA.h"

#include "fileinf/src/FileInfo.h"

#include <cstring>
#include <string>

using namespace FileInf;

namespace {
// Upper bound on the directory walk; a larger count means the file is declined before any entry is
// read.
constexpr uint32_t MaxEntries = 64;
}

// Walks the directory and fills the record from META entries; if several exist, the later one
// overwrites. Without any, the file is still reported as ftIA.
bool FileTypeSinarIA::identify()
{
    const uint32_t count = requireUInt32LE(4);
    if (count > MaxEntries)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        // Entries are 16 bytes after a 12-byte header: entry 2 starts at 44, its tag at 52.
        const uint64_t entry = 12 + 16 * uint64_t(i);
        if (std::memcmp(requireData(entry + 8, 4), "META", 4) != 0)
            continue;
        const uint64_t meta = requireUInt32LE(entry);
        uint8_t record[96];
        std::memcpy(record, requireData(meta, sizeof record), sizeof record);
        FInfo.setWidth(uint16_t(record[84] | record[85] << 8));
        FInfo.setHeight(uint16_t(record[86] | record[87] << 8));
        FInfo.setBitsPerPixel(24);
        const auto* text = reinterpret_cast<const char*>(record + 20);
        // The name may fill its 64 bytes without a terminator, ending at 84 where the width
        // starts.
        const std::string camera(text, strnlen(text, 64));
        if (const size_t blank = camera.find(' '); blank != std::string::npos) {
            FInfo.setDeviceBrand(camera.substr(0, blank));
            FInfo.setDeviceModel(camera.substr(blank + 1));
        } else {
            FInfo.setDeviceModel(camera);
        }
    }
    FInfo.setFileType(ftIA);
    FInfo.setByteOrder(boLSB);
    return true;
}
