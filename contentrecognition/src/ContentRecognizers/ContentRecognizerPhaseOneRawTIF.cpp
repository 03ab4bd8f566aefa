// ContentRecognition::ContentRecognizerPhaseOneRawTIF.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerPhaseOneRawTIF.h"

#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/DataView.h"

using namespace ContentRecognition;

namespace {

constexpr uint32_t RawMark = 0x526177; // "Raw" in the upper three bytes of the word at 4
constexpr uint32_t MaxEntries = 512;

} // namespace

ErrorCodes::EResult ContentRecognizerPhaseOneRawTIF::doAnalyze()
{
    const uint8_t* head = FView->requireData(0, 12);
    const bool littleEndian = head[0] == 'I';
    const auto read32 = [littleEndian](const uint8_t* bytes) {
        return littleEndian ? Utils::readLittleEndian32(bytes) : Utils::readBigEndian32(bytes);
    };
    if (read32(head + 4) >> 8 != RawMark)
        return ErrorCodes::resOK;
    const uint64_t directory = read32(head + 8);
    const uint32_t entries = read32(FView->requireData(directory, 8));
    if (entries > MaxEntries)
        return ErrorCodes::resOK;
    // The file ends with its directory: an 8-byte head and 16 bytes per entry.
    addResult(FDefinition->primaryFileType(), directory + 8 + 16 * uint64_t(entries));
    return ErrorCodes::resOK;
}
