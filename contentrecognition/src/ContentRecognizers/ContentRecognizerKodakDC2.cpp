// ContentRecognition::ContentRecognizerKodakDC2.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerKodakDC2.h"

#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/DataView.h"

using namespace ContentRecognition;

ErrorCodes::EResult ContentRecognizerKodakDC2::doAnalyze()
{
    const uint8_t* head = FView->requireData(0, 32);
    // One differing byte rejects the candidate, which still returns resOK, just without a result.
    if (head[28] != 0xFF || head[29] != 0xFF)
        return ErrorCodes::resOK;
    // Little-endian at bytes 6 to 9, so 00 10 00 00 gives 4096.
    addResult(FDefinition->primaryFileType(), Utils::readLittleEndian32(head + 6));
    return ErrorCodes::resOK;
}
