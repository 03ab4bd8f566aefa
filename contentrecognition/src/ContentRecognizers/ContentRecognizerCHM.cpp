// ContentRecognition::ContentRecognizerCHM.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerCHM.h"

#include "foundation/src/Utils/DataView.h"

using namespace ContentRecognition;

ErrorCodes::EResult ContentRecognizerCHM::doAnalyze()
{
    const uint64_t section = FView->requireUInt64LE(0x38);
    // An offset so large that the length field's place wraps around points nowhere.
    if (section > UINT64_MAX - 8)
        return ErrorCodes::resOK;
    addResult(FDefinition->primaryFileType(), FView->requireUInt64LE(section + 8));
    return ErrorCodes::resOK;
}
