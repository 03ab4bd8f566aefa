// FileInf::MLVParser: Magic Lantern MLV blocks (little-endian).
#include "fileinf/src/MLVParser.h"

#include "foundation/src/Utils/StringUtils.h"

#include <algorithm>
#include <cstring>

using namespace FileInf;

namespace {

constexpr uint32_t BlockHeaderSize = 8;
constexpr uint32_t FileHeaderSize = 52;
constexpr uint32_t VideoFrameHeaderSize = 32;
constexpr uint32_t IdentityBlockSize = 84;
// Bounds only the size the first block declares; a later MLVI block needs just to fit the data.
constexpr uint32_t MaxFileHeaderBlock = 4096;

bool isUpper(uint8_t byte) { return byte >= 'A' && byte <= 'Z'; }

bool isValidType(const uint8_t* type)
{
    // The fourth character may be a digit, the first three may not. Zero padding or other
    // non-letters after the last block therefore end the walk.
    return isUpper(type[0]) && isUpper(type[1]) && isUpper(type[2])
        && (isUpper(type[3]) || (type[3] >= '0' && type[3] <= '9'));
}

bool isType(const uint8_t* header, const char (&type)[5]) { return std::memcmp(header, type, 4) == 0; }

/// The bytes a block of the type must hold for the fields that are read from it.
uint32_t neededSize(const uint8_t* header)
{
    // These minimums keep the fixed-offset reads in doParse inside the block. A VIDF block
    // declaring 24 bytes, for instance, is refused because 32 are needed.
    if (isType(header, "MLVI"))
        return FileHeaderSize;
    if (isType(header, "VIDF"))
        return VideoFrameHeaderSize;
    if (isType(header, "IDNT"))
        return IdentityBlockSize;
    return BlockHeaderSize;
}

} // namespace

MLVParser::MLVParser(Utils::DataView& view, uint64_t begin, uint64_t end)
    : Parser(view, begin, end)
{
}

void MLVParser::reset()
{
    FPosition = 0;
    FFramesPerSecond = 0;
    FFrameCount = 0;
    FCameraName.clear();
}

// Hops from block to block by their declared sizes, picking up fields on the way. A bad type, a
// bad size or the end of the data stops the loop without failing, so a file cut short still yields
// everything up to its last whole block.
EParseStatus MLVParser::doParse()
{
    const uint8_t* first = requireData(0, FileHeaderSize);
    if (!isType(first, "MLVI") || Utils::readLittleEndian32(first + 4) > MaxFileHeaderBlock)
        return psFailed;

    for (;;) {
        const uint8_t* header = data(FPosition, BlockHeaderSize);
        if (!header || !isValidType(header))
            break;
        // Accepted blocks never carry FPosition past size(), so the subtraction cannot wrap, and
        // the minimum of 8 bytes makes every round advance.
        const uint32_t blockSize = Utils::readLittleEndian32(header + 4);
        // A block smaller than its own fields would hold the walk or read into the next
        // block: it ends the file, as a block running past the data does.
        if (blockSize > size() - FPosition || blockSize < neededSize(header))
            break;
        if (isType(header, "MLVI")) {
            const uint8_t* block = requireData(FPosition, FileHeaderSize);
            const uint32_t numerator = Utils::readLittleEndian32(block + 44);
            const uint32_t denominator = Utils::readLittleEndian32(block + 48);
            // A zero denominator leaves the rate as it was; 24000 over 1001 gives about 23.976.
            if (denominator != 0)
                FFramesPerSecond = float(double(numerator) / denominator);
            FFrameCount = Utils::readLittleEndian32(block + 36);
        } else if (isType(header, "VIDF")) {
            const uint8_t* block = requireData(FPosition, VideoFrameHeaderSize);
            const uint32_t frameNumber = Utils::readLittleEndian32(block + 16);
            // Frame numbers count from 0, so number 99 means 100 frames. UINT32_MAX is passed over
            // because adding 1 would wrap to 0.
            if (frameNumber != UINT32_MAX)
                FFrameCount = std::max(FFrameCount, frameNumber + 1);
        } else if (isType(header, "IDNT")) {
            const uint8_t* block = requireData(FPosition, IdentityBlockSize);
            FCameraName = Utils::trim(std::string_view(reinterpret_cast<const char*>(block + 16), 32));
        }
        FPosition += blockSize;
    }

    // Still 0 when the opening MLVI block itself was refused, for example with a declared size of
    // 40.
    if (FPosition == 0)
        return psFailed;
    if (wantFileSize())
        FFileSize = FPosition;
    if (wantFileType())
        FFileType = ftMLV;
    return psComplete;
}
