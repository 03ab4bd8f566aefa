// FileInf::SWFParser: Shockwave Flash files.
#include "fileinf/src/SWFParser.h"

#include "foundation/src/Compress/ZLibDecompressor.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"

#include <algorithm>
#include <cstring>

using namespace FileInf;

namespace {

constexpr uint64_t HeaderLength = 8;
constexpr uint32_t RectangleLength = 32;
constexpr uint32_t FirstPiece = 504; // with the header, the first piece ends on a 512 boundary
constexpr uint32_t LargePiece = 8192;
constexpr uint32_t SmallPiece = 512;
constexpr uint64_t LargePieceRemaining = 524288;
// What a deflate stream may still hold after its last output byte: the end-of-block code, an
// empty final block of a flushing encoder and the 4-byte checksum.
constexpr uint32_t TailSlack = 64;

// An n-bit two's-complement field at a bit position, most significant bit first.
int64_t signedBits(const uint8_t* bytes, uint32_t bitPosition, uint32_t count)
{
    uint64_t value = 0;
    for (uint32_t i = 0; i < count; ++i, ++bitPosition)
        value = value << 1 | ((bytes[bitPosition / 8] >> (7 - bitPosition % 8)) & 1u);
    if (count != 0 && (value >> (count - 1) & 1u))
        return int64_t(value) - (int64_t(1) << count);
    return int64_t(value);
}

} // namespace

SWFParser::SWFParser(Utils::DataView& view, uint64_t end)
    : Parser(view, 0, end)
{
}

void SWFParser::reset()
{
    FCompressed = false;
    FWidth = 0;
    FHeight = 0;
}

void SWFParser::dumpMembers(Log::ObjectDumper& dumper) const
{
    Parser::dumpMembers(dumper);
    dumper.member("FCompressed", FCompressed).member("FWidth", FWidth).member("FHeight", FHeight);
}

EParseStatus SWFParser::doParse()
{
    const uint8_t* header = requireData(0, HeaderLength);
    if ((header[0] != 'F' && header[0] != 'C') || header[1] != 'W' || header[2] != 'S')
        return psFailed;
    FCompressed = header[0] == 'C';
    const uint64_t length = Utils::readLittleEndian32(header + 4);
    if (!(FParseFlags & (pfDetails | pfFileSize)))
        return psComplete;
    // A length below the header's own cannot be that of a file.
    if (length < HeaderLength)
        return psFailed;

    uint8_t rectangle[RectangleLength] = {};
    if (!FCompressed) {
        FFileSize = length;
        std::memcpy(rectangle, requireData(HeaderLength, RectangleLength), RectangleLength);
    } else {
        const uint64_t bodyLength = length - HeaderLength;
        if (bodyLength > MaxBodyLength)
            return psFailed;
        const EParseStatus status = sizeCompressedBody(bodyLength, rectangle);
        if (status == psFailed)
            return status;
        readStage(rectangle);
        return status;
    }
    readStage(rectangle);
    return psComplete;
}

EParseStatus SWFParser::sizeCompressedBody(uint64_t bodyLength, uint8_t* rectangle)
{
    Compress::ZLibDecompressor inflater;
    // The stream's end is known from the inflater, so feeding stops there and never runs on
    // through whatever follows the file; the input is bounded besides, for streams that do
    // not end: deflate never needs much more than the data it encodes.
    const uint64_t inputBound = HeaderLength + 2 * bodyLength + 1024;
    const uint64_t limit = std::min({ size(), FMaxFileSize, inputBound });
    uint64_t offset = HeaderLength;
    uint32_t rectangleTaken = 0;

    auto feed = [&](uint64_t pieceLength) -> bool {
        if (inflater.write(requireData(offset, uint32_t(pieceLength)), pieceLength) != ErrorCodes::resOK)
            return false;
        offset += pieceLength;
        if (rectangleTaken < RectangleLength) {
            uint64_t countRead = 0;
            if (inflater.read(rectangle + rectangleTaken, RectangleLength - rectangleTaken, countRead)
                != ErrorCodes::resOK)
                return false;
            rectangleTaken += uint32_t(countRead);
        }
        // The rest of the body is not kept.
        return inflater.discard(inflater.available()) == ErrorCodes::resOK;
    };

    bool first = true;
    while (!inflater.finished() && inflater.totalOutput() < bodyLength) {
        if (offset >= limit) {
            // The data ends inside the body, or the bound came first.
            LOG_DEBUG(this) << "compressed body ends before " << bodyLength << " bytes at " << offset;
            return psFailed;
        }
        const uint64_t remaining = bodyLength - inflater.totalOutput();
        const uint64_t piece = first ? FirstPiece : remaining > LargePieceRemaining ? LargePiece : SmallPiece;
        first = false;
        if (!feed(std::min(piece, limit - offset)))
            return psFailed;
    }
    // The last output can come before the stream's end code and checksum: take those in.
    const uint64_t tailEnd = std::min(limit, offset + TailSlack);
    while (!inflater.finished() && offset < tailEnd) {
        if (!feed(1))
            return psFailed;
    }
    if (inflater.totalOutput() < bodyLength) {
        LOG_DEBUG(this) << "compressed body inflates to " << inflater.totalOutput() << " of " << bodyLength
                        << " bytes";
        return psFailed;
    }
    // Input fed past the stream's end stays queued in the inflater.
    FFileSize = offset - inflater.pendingInput();
    return inflater.finished() ? psComplete : psPartial;
}

void SWFParser::readStage(const uint8_t* rectangle)
{
    const uint32_t bits = rectangle[0] >> 3;
    const int64_t xMin = signedBits(rectangle, 5, bits);
    const int64_t xMax = signedBits(rectangle, 5 + bits, bits);
    const int64_t yMin = signedBits(rectangle, 5 + 2 * bits, bits);
    const int64_t yMax = signedBits(rectangle, 5 + 3 * bits, bits);
    FWidth = int32_t((std::max(xMin, xMax) - std::min(xMin, xMax)) / 20);
    FHeight = int32_t((std::max(yMin, yMax) - std::min(yMin, yMax)) / 20);
}
