// ContentRecognition::QuickTime::VideoFrameParserAvc1.
#include "defragmenter/src/Defragmenter/QuickTime/Impl/VideoFrameParserAvc1.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/DataView.h"

#include <cstring>

using namespace ContentRecognition::QuickTime;

bool VideoFrameParserAvc1::examineFrame(const FrameInfo& frame, uint32_t* score)
{
    if (frame.Size < 5)
        return false;
    const uint8_t* head = FSource->data(frame.OffsetInSource, 5);
    if (!head)
        return false;
    static constexpr uint8_t AccessUnitDelimiter[5] = { 0, 0, 0, 2, 9 };
    if (std::memcmp(head, AccessUnitDelimiter, 5) == 0) {
        // Action cameras put a 16-byte record with the frame's size in front of each frame.
        uint32_t frameScore = 5;
        const uint8_t* record = FSource->data(frame.OffsetInSource - 16, 16);
        if (record && record[0] == 'G' && record[1] == 'P' && record[2] == 0 && record[3] == 1) {
            const uint32_t embeddedSize = Utils::readBigEndian32(record + 4);
            if (embeddedSize != frame.Size) {
                LOG_TRACE(this) << "GoPro frame data doesn't match " << Log::fieldName("Frame") << frame
                                << Log::fieldName("EmbeddedSize") << embeddedSize;
                return false;
            }
            frameScore = 11;
        }
        if (score)
            *score = frameScore;
        return true;
    }
    uint32_t frameScore = 0;
    const uint64_t end = frame.OffsetInSource + frame.Size;
    uint64_t position = frame.OffsetInSource;
    while (position < end) {
        const uint8_t* nal = FSource->data(position, 5);
        if (!nal)
            return false;
        const uint8_t type = nal[4] & 0x1F;
        if (type != 1 && type != 5)
            return false;
        // In 64 bits: a length of 0xFFFFFFFC must not wrap to an advance of 0.
        const uint64_t next = position + uint64_t(Utils::readBigEndian32(nal)) + 4;
        if (next <= position || next > end)
            return false;
        position = next;
        frameScore += 4;
    }
    if (position != end)
        return false;
    if (score)
        *score = frameScore;
    return true;
}
