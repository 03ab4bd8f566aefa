// FileInf::FileTypePhaseOneRawTIF: Phase One raw container identification.
#include "fileinf/src/FileTypePhaseOneRawTIF.h"

#include "fileinf/src/FileInfo.h"

#include <cstring>
#include <string>

using namespace FileInf;

namespace {
// Identifies Phase One raw files by their signature, then walks a directory of 16-byte entries for
// picture size and camera. A model text in the directory takes precedence over the numeric camera
// code, which is looked up only after the loop.
constexpr uint32_t MaxEntries = 512;
}

bool FileTypePhaseOneRawTIF::identify()
{
    const uint8_t* head = requireData(0, 12);
    const bool littleEndian = head[0] == 'I';
    // The signature is stored as a 32-bit word, so its letters appear reversed in little-endian
    // files.
    if (littleEndian ? std::memcmp(head + 5, "waR", 3) != 0 : std::memcmp(head + 4, "Raw", 3) != 0)
        return false;
    const auto u32 = [this, littleEndian](uint64_t offset) {
        return littleEndian ? requireUInt32LE(offset) : requireUInt32BE(offset);
    };
    const uint64_t directory = u32(8);
    requireData(directory, 8);
    const uint32_t count = u32(directory);
    // Bounds the loop below against a count that is no real directory size.
    if (count > MaxEntries)
        return false;
    FInfo.setByteOrder(littleEndian ? boLSB : boMSB);
    FInfo.setBitsPerPixel(24);
    FInfo.setFileType(ftPhaseOneRawTIF);

    uint32_t camera = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Entries follow the 8-byte directory head; entry 2 starts at directory + 40. The 64-bit
        // arithmetic keeps large offsets from wrapping.
        const uint64_t entry = directory + 8 + 16 * uint64_t(i);
        const uint32_t tag = u32(entry);
        const uint32_t size = u32(entry + 8);
        const uint32_t value = u32(entry + 12);
        switch (tag) {
        case 0x109:
            camera = value;
            break;
        case 0x10C:
            FInfo.setWidth(value);
            break;
        case 0x10D:
            FInfo.setHeight(value);
            break;
        case 0x301: {
            // For this tag the value is the file offset of the text and size its length; strnlen
            // stops at a terminator but needs none.
            const auto* text = reinterpret_cast<const char*>(requireData(value, size));
            FInfo.setDeviceBrand("Phase One");
            FInfo.setDeviceModel(std::string(text, strnlen(text, size)));
            break;
        }
        default:
            break;
        }
    }
    if (FInfo.isPresent(ieDeviceModel))
        return true;
    const char* model = nullptr;
    switch (camera) {
    case 2060:
        model = "LightPhase";
        break;
    case 2682:
        model = "H10";
        break;
    case 4128:
        model = "H20";
        break;
    case 5488:
        model = "H25";
        break;
    // An unknown code leaves brand and model unset, yet the file is still identified.
    default:
        break;
    }
    if (model) {
        FInfo.setDeviceBrand("Phase One");
        FInfo.setDeviceModel(model);
    }
    return true;
}
