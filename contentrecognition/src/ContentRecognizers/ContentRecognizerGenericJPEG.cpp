// ContentRecognition::ContentRecognizerGenericJPEG.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerGenericJPEG.h"

#include "fileinf/src/JPEGParser.h"

#include "foundation/src/Utils/ByteOrder.h"

using namespace ContentRecognition;

namespace {

bool isApplicationMarker(uint8_t code) { return (code & 0xF0) == 0xE0; }

} // namespace

ErrorCodes::EResult ContentRecognizerGenericJPEG::doAnalyze()
{
    const uint64_t maxSize = FDefinition->MaxAllowedSize;
    const uint8_t* head = FView->requireData(0, 20);
    // Quantization tables first (FF D8 FF DB) is how encoders begin that write no application
    // segment; without them here such photos would never be found.
    if (head[3] != 0xC4 && head[3] != 0xDB && !isApplicationMarker(head[3]))
        return ErrorCodes::resOK;

    // Past the leading application segments; each step advances by at least two bytes, and an
    // EOI could only be looked for below the maximum size anyway.
    uint64_t position = uint64_t(Utils::readBigEndian16(head + 4)) + 4;
    const uint8_t* marker = FView->requireData(position, 4);
    while (marker[0] == 0xFF && isApplicationMarker(marker[1])) {
        position += 2 + uint64_t(Utils::readBigEndian16(marker + 2));
        if (position >= maxSize)
            return ErrorCodes::resOK;
        marker = FView->requireData(position, 4);
    }
    if (!FileInf::JPEGParser::isValidMarker(marker[1]))
        return ErrorCodes::resOK;

    const uint64_t eoi = findSearchPattern(0, position, maxSize);
    if (eoi != Utils::DataView::NotFound)
        addResult(FDefinition->primaryFileType(), eoi + 2);
    return ErrorCodes::resOK;
}
