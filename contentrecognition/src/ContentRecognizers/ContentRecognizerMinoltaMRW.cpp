// ContentRecognition::ContentRecognizerMinoltaMRW.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerMinoltaMRW.h"

#include "foundation/src/Utils/DataView.h"

using namespace ContentRecognition;

ErrorCodes::EResult ContentRecognizerMinoltaMRW::doAnalyze()
{
    // The header block (its length and its own 8 bytes), then the raw data: rows × columns ×
    // bits per sample, rounded up to whole bytes.
    const uint64_t headerLength = FView->requireUInt32BE(4);
    const uint64_t rows = FView->requireUInt16BE(24);
    const uint64_t columns = FView->requireUInt16BE(26);
    const uint64_t bits = FView->requireUInt8(32);
    addResult(FDefinition->primaryFileType(), headerLength + 8 + (rows * columns * bits + 7) / 8);
    return ErrorCodes::resOK;
}
