// ContentRecognition::ContentRecognizerGraphicsInterchangeFormat.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerGraphicsInterchangeFormat.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/DataView.h"

#include <cstring>

using namespace ContentRecognition;

namespace {

constexpr uint32_t SignatureSize = 6;
constexpr uint64_t ScreenDescriptorEnd = 13;
constexpr uint8_t ExtensionIntroducer = 0x21;
constexpr uint8_t ImageSeparator = 0x2C;
constexpr uint8_t OneByteBlock = 0x01;
constexpr uint8_t Trailer = 0x3B;
constexpr uint8_t ColourTableFlag = 0x80;

/// The bytes of the colour table that the flags announce.
uint64_t colourTableSize(uint8_t flags)
{
    return (flags & ColourTableFlag) != 0 ? uint64_t(3) << ((flags & 7) + 1) : 0;
}

/// Moves p past a chain of data sub-blocks; false once p has run past the limit, where no
/// file the scan keeps can end.
bool skipSubBlocks(Utils::DataView& view, uint64_t& p, uint64_t limit)
{
    for (;;) {
        if (p > limit)
            return false;
        const uint8_t length = view.requireUInt8(p);
        p += uint64_t(length) + 1;
        if (length == 0)
            return true;
    }
}

} // namespace

bool ContentRecognizerGraphicsInterchangeFormat::analyze()
{
    const uint8_t* signature = FView->requireBytes<SignatureSize>(0);
    return std::memcmp(signature, "GIF87a", SignatureSize) == 0
        || std::memcmp(signature, "GIF89a", SignatureSize) == 0;
}

ErrorCodes::EResult ContentRecognizerGraphicsInterchangeFormat::doAnalyze()
{
    // The walk ends at the trailer; a file longer than the type's maximum is dropped anyway,
    // so the walk goes no farther than that.
    const uint64_t limit = FDefinition->MaxAllowedSize;
    const uint8_t screenFlags = FView->requireBytes<7>(SignatureSize)[4];
    uint64_t p = ScreenDescriptorEnd + colourTableSize(screenFlags);
    for (;;) {
        if (p > limit)
            return ErrorCodes::resOK;
        const uint8_t block = FView->requireUInt8(p);
        ++p;
        switch (block) {
        case ExtensionIntroducer:
            ++p; // the label
            if (!skipSubBlocks(*FView, p, limit))
                return ErrorCodes::resOK;
            break;
        case ImageSeparator: {
            const uint8_t imageFlags = FView->requireUInt8(p + 8);
            p += 10 + colourTableSize(imageFlags); // the descriptor's rest and the LZW code size
            if (!skipSubBlocks(*FView, p, limit))
                return ErrorCodes::resOK;
            break;
        }
        case OneByteBlock:
            break;
        case Trailer:
            addResult(FDefinition->primaryFileType(), p);
            return ErrorCodes::resOK;
        default:
            LOG_DEBUG(this) << "Unexpected GIF tag " << unsigned(block);
            return ErrorCodes::resOK;
        }
    }
}
