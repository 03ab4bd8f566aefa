// ContentRecognition::ContentRecognizerFujifilmRAF.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerFujifilmRAF.h"

#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/DataView.h"

using namespace ContentRecognition;

ErrorCodes::EResult ContentRecognizerFujifilmRAF::doAnalyze()
{
    // The raw data's offset and length; the sum is formed in 32 bits, as the fields are.
    const uint8_t* raw = FView->requireData(100, 8);
    uint32_t size = Utils::readBigEndian32(raw) + Utils::readBigEndian32(raw + 4);
    // Without a picture signature in the header's tail the word at 132 is a further length.
    // Only a match inside [108, 136) counts, also while a search database answers the find.
    if (findSearchPattern(0, 108, 136) == Utils::DataView::NotFound)
        size += FView->requireUInt32BE(132);
    addResult(FDefinition->primaryFileType(), size);
    return ErrorCodes::resOK;
}
