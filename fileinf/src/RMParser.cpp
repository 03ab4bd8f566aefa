// FileInf::RMParser: RealMedia chunks (big-endian).
#include "fileinf/src/RMParser.h"

#include "foundation/src/Log/LogMacros.h"

#include <algorithm>
#include <cstring>
#include <string_view>

using namespace FileInf;

namespace {

// Walks a chain of chunks from the end of the file header, reading each chunk's kind and size and
// stepping by that size until the data, a chunk of another kind or the chunk limit ends the walk.
// Property, stream and description chunks go to their own readers, which fill the members as they
// pass; later streams may overwrite or raise what earlier ones left. The offset where the walk
// stops becomes the file size, and whether a video stream was met decides the file type.
constexpr uint32_t ChunkHeaderSize = 10;
constexpr uint32_t IndexHeaderSize = 20;
constexpr uint32_t IndexRecordSize = 14;
constexpr uint64_t FourGiB = uint64_t(1) << 32;

bool isChunk(const uint8_t* header, const char (&id)[5]) { return std::memcmp(header, id, 4) == 0; }

} // namespace

RMParser::RMParser(Utils::DataView& view, uint64_t begin, uint64_t end)
    : Parser(view, begin, end)
{
}

void RMParser::reset()
{
    FAudioChannels = 0;
    FSampleRate = 0;
    FTitle.clear();
    FAuthor.clear();
    FCopyright.clear();
    FBitRate = 0;
    FWidth = 0;
    FHeight = 0;
    FBitsPerPixel = 0;
    FDuration = 0;
}

// A lengthBytes of 1 reads a one-byte length, any other value a two-byte one. Offset moves by the
// full stored length even when a zero byte cuts the text short, so the next field is still found
// in its place.
std::string RMParser::readText(uint64_t& offset, uint32_t lengthBytes)
{
    const uint32_t length = lengthBytes == 1 ? requireUInt8(offset) : requireUInt16BE(offset);
    offset += lengthBytes;
    if (length == 0)
        return {};
    const auto* bytes = reinterpret_cast<const char*>(requireData(offset, length));
    offset += length;
    return std::string(bytes, strnlen(bytes, length));
}

void RMParser::readProperties(uint64_t offset)
{
    // Offsets here count from the chunk's start, so the 50 bytes include its 10-byte header.
    const uint8_t* chunk = requireData(offset, 50);
    FBitRate = Utils::readBigEndian32(chunk + 14);
    // The stored value is in milliseconds: 90500 becomes 90.5 seconds.
    FDuration = float(Utils::readBigEndian32(chunk + 30) / 1000.0);
}

void RMParser::readMediaProperties(uint64_t offset, bool& video)
{
    (void)requireData(offset, 40);
    // The two texts after the 40 fixed bytes vary in length, so everything behind them is reached
    // through position, never by a fixed offset.
    uint64_t position = offset + 40;
    (void)readText(position, 1); // stream name
    const std::string mimeType = readText(position, 1);
    (void)requireUInt32BE(position); // length of the type-specific data, read field by field
    position += 4;

    const std::string_view mime(mimeType);
    if (mime.starts_with("video/")) {
        const uint8_t* format = requireData(position, 18);
        FWidth = Utils::readBigEndian16(format + 12);
        FHeight = Utils::readBigEndian16(format + 14);
        FBitsPerPixel = Utils::readBigEndian16(format + 16);
        // Only ever set, not cleared: one video stream makes the whole file video, whatever
        // streams follow.
        video = true;
    } else if (mime.starts_with("audio/")) {
        // An embedded RealAudio header.
        const uint16_t version = requireUInt16BE(position + 4);
        // Header versions other than 4 and 5 leave both values 0, which the maxima below ignore.
        uint32_t sampleRate = 0;
        uint32_t channels = 0;
        if (version == 4) {
            const uint8_t* header = requireData(position, 56);
            sampleRate = Utils::readBigEndian16(header + 48);
            channels = Utils::readBigEndian16(header + 54);
        } else if (version == 5) {
            const uint8_t* header = requireData(position, 82);
            sampleRate = Utils::readBigEndian16(header + 54);
            channels = Utils::readBigEndian16(header + 60);
        }
        // Rate and channels are raised separately, so they may come from different streams: 44100
        // Hz mono and 22050 Hz stereo give 44100 and 2.
        FSampleRate = std::max(FSampleRate, sampleRate);
        FAudioChannels = std::max(FAudioChannels, channels);
    }
}

void RMParser::readContentDescription(uint64_t offset)
{
    uint64_t position = offset + ChunkHeaderSize;
    FTitle = readText(position, 2);
    FAuthor = readText(position, 2);
    FCopyright = readText(position, 2);
    (void)requireUInt16BE(position); // the comment's length must be there
}

EParseStatus RMParser::doParse()
{
    // 18 bytes cover the chunk count in both of its places, since 14 + 4 = 18.
    const uint8_t* head = requireData(0, 18);
    const uint32_t headerSize = Utils::readBigEndian32(head + 4);
    const uint32_t headerCount = Utils::readBigEndian32(head + (headerSize == 16 ? 12 : 14));

    uint64_t offset = headerSize;
    bool video = false;
    // 64-bit: a header count near 2^32 must not wrap the limit to a few chunks.
    const uint64_t chunkLimit = uint64_t(headerCount) + 10;
    for (uint64_t visited = 0; visited < chunkLimit; ++visited) {
        const uint8_t* header = data(offset, ChunkHeaderSize);
        if (!header)
            break;
        const uint32_t size = Utils::readBigEndian32(header + 4);
        LOG_DEBUG(this) << std::string_view(reinterpret_cast<const char*>(header), 4) << " at 0x" << std::hex
                        << offset << std::dec << " size " << size;

        // An index of exactly this size announces only its header; its records follow uncounted.
        // With 100 records and no usable next offset the step is 20 + 14 × 100 = 1420 bytes.
        if (isChunk(header, "INDX") && size == IndexHeaderSize) {
            const uint8_t* index = requireData(offset, IndexHeaderSize);
            const uint32_t count = Utils::readBigEndian32(index + 10);
            const uint32_t next = Utils::readBigEndian32(index + 16);
            // The next index is followed only forwards, so a link back cannot make the walk loop.
            if (next != 0 && next > offset && offset < FourGiB)
                offset = next;
            else
                offset += IndexHeaderSize + uint64_t(IndexRecordSize) * count;
            continue;
        }
        const bool known = isChunk(header, "PROP") || isChunk(header, "MDPR") || isChunk(header, "CONT")
            || isChunk(header, "DATA") || isChunk(header, "INDX");
        // A chunk smaller than its own header would hold the walk where it is: it ends the
        // file there, like a chunk of unknown kind.
        if (!known || size < ChunkHeaderSize)
            break;
        if (isChunk(header, "PROP"))
            readProperties(offset);
        else if (isChunk(header, "MDPR"))
            readMediaProperties(offset, video);
        else if (isChunk(header, "CONT"))
            readContentDescription(offset);
        // An index chunk with another size also arrives here and is stepped over by that size.
        offset += size;
    }

    // The walk adds up announced sizes, so this can lie beyond the data when the last chunk's body
    // is cut off.
    FFileSize = offset;
    FFileType = video ? ftRMV : ftRMA;
    return psComplete;
}
