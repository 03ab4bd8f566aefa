// ContentRecognition::ContentRecognizerRTF.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerRTF.h"

#include "foundation/src/Utils/DataView.h"

#include <algorithm>

using namespace ContentRecognition;

namespace {

constexpr uint32_t BlockSize = 512;

} // namespace

ErrorCodes::EResult ContentRecognizerRTF::doAnalyze()
{
    const uint64_t available = FView->size();
    uint64_t position = 0;
    uint64_t depth = 0;
    bool escape = false;
    bool ended = false; // at the brace that balances the document, or before a byte of 0x80 or more
    while (!ended) {
        if (position > FDefinition->MaxAllowedSize) {
            // Over text whose braces never balance (zero-filled space, say) the walk would read
            // the rest of the device; a longer document cannot be taken anyway.
            addResult(FDefinition->primaryFileType(), position);
            return ErrorCodes::resOK;
        }
        const auto length
            = uint32_t(std::min<uint64_t>(BlockSize, available - std::min(available, position)));
        const uint8_t* block = length == 0 ? nullptr : FView->data(position, length);
        if (!block)
            return ErrorCodes::resOK; // the data ends, or cannot be read, inside the document
        uint32_t i = 0;
        for (; i < length; ++i) {
            const uint8_t byte = block[i];
            if (byte >= 0x80) {
                ended = true;
                break;
            }
            if (byte == '\\') {
                escape = !escape; // a pair is a literal backslash
                continue;
            }
            const bool counts = !escape;
            escape = false;
            if (counts && byte == '{') {
                ++depth;
            } else if (counts && byte == '}' && --depth == 0) {
                ++i;
                ended = true;
                break;
            }
        }
        position += i;
    }
    // A CR LF NUL tail belongs to the file. Data that ends right after the document ends it.
    const uint8_t* tail = FView->data(position, 3);
    if (tail && tail[0] == 0x0D && tail[1] == 0x0A && tail[2] == 0x00)
        position += 3;
    addResult(FDefinition->primaryFileType(), position);
    return ErrorCodes::resOK;
}
