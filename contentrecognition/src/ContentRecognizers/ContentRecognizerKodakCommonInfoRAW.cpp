// ContentRecognition::ContentRecognizerKodakCommonInfoRAW.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerKodakCommonInfoRAW.h"

#include "foundation/src/Utils/DataView.h"

using namespace ContentRecognition;

ErrorCodes::EResult ContentRecognizerKodakCommonInfoRAW::doAnalyze()
{
    // The header's length, then one byte per pixel of width × height.
    const uint64_t header = FView->requireUInt16LE(84);
    const uint64_t width = FView->requireUInt16LE(88);
    const uint64_t height = FView->requireUInt16LE(90);
    addResult(FDefinition->primaryFileType(), header + width * height);
    return ErrorCodes::resOK;
}
