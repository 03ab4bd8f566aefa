// ContentRecognition::ContentRecognizerSinarIA.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerSinarIA.h"

#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/DataView.h"

#include <algorithm>

using namespace ContentRecognition;

namespace {

// Sizes a file by its directory: the header gives the entry count and the directory's offset, and
// the largest end among the 16-byte entries becomes the size. A count of zero or above 32 adds no
// result.
constexpr uint32_t MaxEntries = 32;
constexpr uint64_t EntrySize = 16;

} // namespace

ErrorCodes::EResult ContentRecognizerSinarIA::doAnalyze()
{
    const uint8_t* head = FView->requireData(0, 12);
    const uint32_t entries = Utils::readLittleEndian32(head + 4);
    // Held in 64 bits so that adding an entry's offset cannot wrap.
    const uint64_t directory = Utils::readLittleEndian32(head + 8);
    if (entries == 0 || entries > MaxEntries)
        return ErrorCodes::resOK;
    // Entries may stand in any order: ends of 500, 900 and 700 give 900.
    uint32_t end = 0;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* entry = FView->requireData(directory + EntrySize * i, EntrySize);
        // Offset plus length, in 32 bits as the fields are.
        end = std::max(
            end, uint32_t(Utils::readLittleEndian32(entry) + Utils::readLittleEndian32(entry + 4)));
    }
    addResult(FDefinition->primaryFileType(), end);
    return ErrorCodes::resOK;
}
