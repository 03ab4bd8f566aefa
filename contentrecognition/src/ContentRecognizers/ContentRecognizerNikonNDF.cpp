// ContentRecognition::ContentRecognizerNikonNDF.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerNikonNDF.h"

#include "foundation/src/Utils/DataView.h"

using namespace ContentRecognition;

ErrorCodes::EResult ContentRecognizerNikonNDF::doAnalyze()
{
    // The length counts from its own offset 4, so a value of 16 starts the search at 20.
    const uint64_t dataStart = uint64_t(FView->requireUInt16BE(4)) + 4;
    const uint64_t eoi = findSearchPattern(0, dataStart, FDefinition->MaxAllowedSize);
    // Without a match no result is added; the 2 takes in the marker itself.
    if (eoi != Utils::DataView::NotFound)
        addResult(FDefinition->primaryFileType(), eoi + 2);
    return ErrorCodes::resOK;
}
