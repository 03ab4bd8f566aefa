// ContentRecognition::ContentRecognizerPortableNetworkGraphics.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerPortableNetworkGraphics.h"

#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/DataView.h"

#include <cstring>

using namespace ContentRecognition;

namespace {

constexpr uint64_t SignatureSize = 8;
constexpr uint32_t ChunkHeaderSize = 8; // length and type
constexpr uint64_t ChunkFrameSize = 12; // length, type and CRC around the data

bool isAsciiLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

} // namespace

ErrorCodes::EResult ContentRecognizerPortableNetworkGraphics::doAnalyze()
{
    // The file ends with the IEND chunk; one that would end beyond the type's maximum is
    // dropped anyway, so the walk stops there.
    const uint64_t limit = FDefinition->MaxAllowedSize;
    uint64_t p = SignatureSize;
    for (;;) {
        if (p + ChunkFrameSize > limit)
            return ErrorCodes::resOK;
        const uint8_t* chunk = FView->requireBytes<ChunkHeaderSize>(p);
        if (std::memcmp(chunk + 4, "IEND", 4) == 0)
            break;
        for (int i = 4; i < 8; ++i) {
            if (!isAsciiLetter(chunk[i]))
                return ErrorCodes::resOK;
        }
        p += ChunkFrameSize + Utils::readBigEndian32(chunk);
    }
    addResult(FDefinition->primaryFileType(), p + ChunkFrameSize);
    return ErrorCodes::resOK;
}
