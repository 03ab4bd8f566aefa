// ContentRecognition::QuickTime::VideoFrameParserAvc1.
#include "defragmenter/src/Defragmenter/QuickTime/Impl/VideoFrameParserAvc1.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/DataView.h"

#include <cstring>

using namespace ContentRecognition::QuickTime;

namespace {

/// A NAL unit header that H.264 allows in a coded frame at this place: coded slices (1, IDR 5);
/// before the first of them SEI (6, x264 writes its settings there) and parameter sets (7, 8,
/// which cameras repeat in front of key frames); after them end of sequence, end of stream and
/// filler data (10, 11, 12). Those others also need the forbidden bit 0, and nal_ref_idc 0 for
/// SEI, ends and filler, not 0 for parameter sets.
bool isAccessUnitNalHeader(uint8_t header, bool& sliceSeen)
{
    const uint8_t type = header & 0x1F;
    if (type != 1 && type != 5 && (header & 0x80))
        return false;
    const bool referenced = (header & 0x60) != 0;
    switch (type) {
    case 1:
    case 5:
        sliceSeen = true;
        return true;
    case 6:
        return !sliceSeen && !referenced;
    case 7:
    case 8:
        return !sliceSeen && referenced;
    case 10:
    case 11:
    case 12:
        return sliceSeen && !referenced;
    default:
        return false;
    }
}

} // namespace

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
    bool sliceSeen = false;
    while (position < end) {
        const uint8_t* nal = FSource->data(position, 5);
        if (!nal)
            return false;
        if (!isAccessUnitNalHeader(nal[4], sliceSeen))
            return false;
        // In 64 bits: a length of 0xFFFFFFFC must not wrap to an advance of 0.
        const uint64_t next = position + uint64_t(Utils::readBigEndian32(nal)) + 4;
        if (next <= position || next > end)
            return false;
        position = next;
        frameScore += 4;
    }
    if (position != end || !sliceSeen)
        return false;
    if (score)
        *score = frameScore;
    return true;
}
