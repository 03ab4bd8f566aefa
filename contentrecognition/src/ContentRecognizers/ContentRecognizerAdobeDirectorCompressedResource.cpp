// ContentRecognition::ContentRecognizerAdobeDirectorCompressedResource.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerAdobeDirectorCompressedResource.h"

#include "foundation/src/Utils/DataView.h"

using namespace ContentRecognition;

ErrorCodes::EResult ContentRecognizerAdobeDirectorCompressedResource::doAnalyze()
{
    // The length field is taken as the whole resource: the tag and the field are not added.
    addResult(FDefinition->primaryFileType(), FView->requireUInt32LE(4));
    return ErrorCodes::resOK;
}
