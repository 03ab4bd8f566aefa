// ContentRecognition::ContentRecognizerMTS.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerMTS.h"

#include "foundation/src/Utils/DataView.h"

using namespace ContentRecognition;

namespace {

constexpr uint8_t Sync = 0x47;
constexpr uint32_t ShortestPacket = 188;
constexpr uint32_t PacketLengths = 20; // 188 to 207 bytes
constexpr uint32_t ConfirmedPackets = 200;
constexpr uint64_t CoarseStep = 2048;

} // namespace

ErrorCodes::EResult ContentRecognizerMTS::doAnalyze()
{
    const uint8_t* head = FView->requireBytes<512>(0);
    uint32_t start = 0;
    if (head[0] == Sync)
        start = 0;
    else if (head[4] == Sync)
        start = 4; // a 4-byte prefix before every packet
    else
        return ErrorCodes::resOK;
    uint32_t packet = 0;
    for (uint32_t i = 0; i < PacketLengths; ++i) {
        if (head[start + ShortestPacket + i] == Sync) {
            packet = ShortestPacket + i;
            break;
        }
    }
    if (packet == 0)
        return ErrorCodes::resOK;

    for (uint64_t j = 0; j < ConfirmedPackets; ++j) {
        if (FView->requireUInt8(start + j * packet) != Sync)
            return ErrorCodes::resOK;
    }

    // Counting ends at a missing sync byte or where the data ends. It also ends once the
    // stream is longer than the type's largest size: such a stream cannot be taken anyway.
    const uint64_t limit = FDefinition->MaxAllowedSize / packet + 1;
    auto isPacket = [&](uint64_t n) {
        const uint8_t* byte = FView->data(start + n * packet, 1);
        return byte && *byte == Sync;
    };
    // One packet in 2048 first, then packet by packet from the last sampled one.
    uint64_t n = 0;
    while (n < limit && isPacket(n))
        n += CoarseStep;
    if (n >= CoarseStep)
        n -= CoarseStep;
    while (n < limit && isPacket(n))
        ++n;
    if (n <= ConfirmedPackets)
        return ErrorCodes::resOK;
    addResult(FDefinition->primaryFileType(), n * packet);
    return ErrorCodes::resOK;
}
