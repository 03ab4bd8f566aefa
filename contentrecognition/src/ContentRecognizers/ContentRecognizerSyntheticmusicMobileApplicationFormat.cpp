// ContentRecognition::ContentRecognizerSyntheticmusicMobileApplicationFormat.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerSyntheticmusicMobileApplicationFormat.h"

#include "foundation/src/Utils/DataView.h"

using namespace ContentRecognition;

ErrorCodes::EResult ContentRecognizerSyntheticmusicMobileApplicationFormat::doAnalyze()
{
    const uint8_t* header = FView->requireBytes<8>(0);
    // The length counts what follows the 8 bytes of tag and length; a file that would not fit
    // the 32-bit length is no SMAF file.
    const uint64_t size = uint64_t(Utils::readBigEndian32(header + 4)) + 8;
    if (size > UINT32_MAX)
        return ErrorCodes::resOK;
    addResult(FDefinition->primaryFileType(), size);
    return ErrorCodes::resOK;
}
