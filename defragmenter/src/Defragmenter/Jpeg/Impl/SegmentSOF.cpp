// ContentRecognition::Jpeg::SegmentSOF.
#include "defragmenter/src/Defragmenter/Jpeg/Impl/SegmentSOF.h"

#include "defragmenter/src/Defragmenter/Jpeg/Impl/JpegByteStream.h"
#include "foundation/src/Log/LogMacros.h"

using namespace ContentRecognition::Jpeg;

// Reads a frame header into the picture size and a map of sampling factors by component
// identifier, from which the scan segment works out its MCU geometry. A short read or a repeated
// identifier fails the parse.
bool SegmentSOF::parseSegment(JpegByteStream& byteStream, JpegContainer&)
{
    byteStream.setPosition(FMarkerPosition + 4);
    uint8_t header[6];
    if (!byteStream.consumeRawBytes(header, sizeof header)) {
        LOG_INFO(this) << "Failing: Could not read from stream. " << Log::fieldName("Stream") << byteStream;
        return false;
    }
    // Big-endian: bytes 0x01 0xE0 give 480. header[0] is read but not used.
    FHeight = uint32_t(header[1]) << 8 | header[2];
    FWidth = uint32_t(header[3]) << 8 | header[4];
    const uint32_t count = header[5];
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t entry[3];
        if (!byteStream.consumeRawBytes(entry, sizeof entry)) {
            LOG_INFO(this) << "Failing: Could not read from stream. " << Log::fieldName("Stream") << byteStream;
            return false;
        }
        if (hasComponent(entry[0])) {
            LOG_INFO(this) << "Failing: Already have component. " << Log::fieldName("ComponentId") << uint32_t(entry[0])
                           << Log::fieldName("Stream") << byteStream;
            return false;
        }
        // 0x21 gives FH 2 and FV 1. Factors of 0 are stored as they are; the scan refuses them
        // when it uses the component.
        FComponents[entry[0]] = SofComponent { uint32_t(entry[1] / 16), uint32_t(entry[1] % 16) };
    }
    return true;
}
