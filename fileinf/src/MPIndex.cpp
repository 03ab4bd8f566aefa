// FileInf::MPIndex: the MP index of multi-picture JPEG files.
#include "fileinf/src/MPIndex.h"

#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/DataAccessError.h"
#include "foundation/src/Utils/DataView.h"

#include <algorithm>
#include <cstring>

using namespace FileInf;

namespace {

constexpr uint16_t NumberOfImagesTag = 0xB001;
constexpr uint16_t EntryListTag = 0xB002;
constexpr uint16_t TypeShort = 3;
constexpr uint16_t TypeLong = 4;
constexpr uint32_t EntrySize = 16;
constexpr uint32_t DirectoryEntrySize = 12;

/// Reads the MP header's fields in its byte order, only inside the segment.
class Reader {
public:
    // header is an offset in the view, while the offsets passed to u16 and u32 count from that
    // header, as the index's own offsets do.
    Reader(Utils::DataView& view, uint64_t header, uint64_t length, bool littleEndian)
        : FView(view)
        , FHeader(header)
        , FLength(length)
        , FLittle(littleEndian)
    {
    }
    uint16_t u16(uint64_t at) const
    {
        const uint8_t* bytes = read(at, 2);
        return FLittle ? Utils::readLittleEndian16(bytes) : Utils::readBigEndian16(bytes);
    }
    uint32_t u32(uint64_t at) const
    {
        const uint8_t* bytes = read(at, 4);
        return FLittle ? Utils::readLittleEndian32(bytes) : Utils::readBigEndian32(bytes);
    }

private:
    const uint8_t* read(uint64_t at, uint32_t size) const
    {
        // The room left is found by subtraction, so a huge offset cannot wrap past the check. With
        // a length of 12, a 4-byte read at 10 finds 2 bytes left and throws.
        if (at > FLength || FLength - at < size)
            throw Utils::DataAccessError(FHeader + at, size);
        return FView.requireData(FHeader + at, size);
    }

    Utils::DataView& FView;
    uint64_t FHeader;
    uint64_t FLength;
    bool FLittle;
};

} // namespace

// Takes the largest end rather than the last entry's, since nothing requires the index to list
// pictures in file order.
uint64_t MPIndex::furtherPicturesEnd() const
{
    uint64_t end = 0;
    for (const Picture& picture : FPictures)
        end = std::max(end, picture.Start + picture.Size);
    return end;
}

// A read that runs out of data counts as an unreadable index, not as an error for the caller.
// Results of an earlier call never survive a failed one.
bool MPIndex::read(Utils::DataView& view, uint64_t mpfOffset, uint64_t limit)
{
    FPictures.clear();
    FImageCount = 0;
    bool readable = false;
    try {
        readable = readIndex(view, mpfOffset, limit);
    } catch (const Utils::DataAccessError&) {
    }
    if (!readable) {
        FPictures.clear();
        FImageCount = 0;
    }
    return readable;
}

bool MPIndex::readIndex(Utils::DataView& view, uint64_t mpfOffset, uint64_t limit)
{
    // Marker, length, "MPF" and a zero byte, then the MP header in TIFF form; the whole index
    // lies inside the segment.
    const uint32_t segmentLength = view.requireUInt16BE(mpfOffset + 2);
    // The length field counts itself but not the marker before it, so the segment ends at
    // mpfOffset + 2 + segmentLength. The least is 14: length field, identifier and MP header.
    if (segmentLength < 2 + 4 + 8 || mpfOffset + 2 + segmentLength > limit)
        return false;
    const uint64_t header = mpfOffset + 8;
    const uint64_t length = segmentLength - 6;
    const uint8_t* order = view.requireData(header, 4);
    bool little = false;
    if (std::memcmp(order, "II*\0", 4) == 0)
        little = true;
    else if (std::memcmp(order, "MM\0*", 4) != 0)
        return false;
    const Reader mp(view, header, length, little);

    // A directory below 8 would overlap the MP header itself.
    const uint64_t directory = mp.u32(4);
    if (directory < 8 || directory + 2 > length)
        return false;
    const uint32_t entries = mp.u16(directory);
    // With the directory at 8, three entries need 8 + 2 + 36 = 46 bytes.
    if (directory + 2 + uint64_t(entries) * DirectoryEntrySize > length)
        return false;
    uint32_t imageCount = 0;
    uint64_t listOffset = 0;
    uint64_t listSize = 0;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint64_t entry = directory + 2 + uint64_t(i) * DirectoryEntrySize;
        const uint16_t tag = mp.u16(entry);
        const uint16_t type = mp.u16(entry + 2);
        const uint32_t count = mp.u32(entry + 4);
        // A short fills only the first two bytes of the value field: a big-endian 2 read as a long
        // would give 131072. Another type leaves 0, which is rejected below.
        if (tag == NumberOfImagesTag && count == 1)
            imageCount = type == TypeLong ? mp.u32(entry + 8) : type == TypeShort ? mp.u16(entry + 8) : 0;
        else if (tag == EntryListTag && count > 4) {
            // Values of more than 4 bytes do not fit in the entry, so the field holds their offset
            // instead.
            listOffset = mp.u32(entry + 8);
            listSize = count;
        }
    }
    if (imageCount == 0 || listSize < uint64_t(imageCount) * EntrySize || listOffset > length
        || length - listOffset < uint64_t(imageCount) * EntrySize)
        return false;

    // Entry: attributes, size, offset from the MP header (0 for the first picture), two
    // dependent-picture numbers.
    if (mp.u32(listOffset + 8) != 0)
        return false;
    // Gathered locally, so that FPictures changes only once every entry has passed.
    std::vector<Picture> pictures;
    for (uint32_t i = 1; i < imageCount; ++i) {
        const uint64_t entry = listOffset + uint64_t(i) * EntrySize;
        const uint64_t size = mp.u32(entry + 4);
        const uint64_t offset = mp.u32(entry + 8);
        const uint64_t start = header + offset;
        // With the header at 1000, offset 5000 and size 3000 give a picture from 6000 to 9000,
        // which limit must reach.
        if (offset == 0 || size < 4 || start + size > limit)
            return false;
        const uint8_t* soi = view.requireData(start, 2);
        if (soi[0] != 0xFF || soi[1] != 0xD8)
            return false;
        pictures.push_back(Picture { start, size });
    }
    FPictures = std::move(pictures);
    // Includes the first picture, so it is one more than FPictures holds; an index of one picture
    // succeeds with an empty list.
    FImageCount = imageCount;
    return true;
}
