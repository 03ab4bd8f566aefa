// ContentRecognition::ContentRecognizerTaggedImageFileFormat.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerTaggedImageFileFormat.h"

#include "contentrecognition/src/ContentRecognizers/TiffStructuredFiles.h"

using namespace ContentRecognition;

// Passes the view and the type's largest size to classifyTiffStructure(), which fills type and
// size; a result is added only when it reports that both were found.
ErrorCodes::EResult ContentRecognizerTaggedImageFileFormat::doAnalyze()
{
    FileInf::EFileType type = FileInf::ftNone;
    uint64_t size = 0;
    if (classifyTiffStructure(*FView, FDefinition->MaxAllowedSize, type, size))
        addResult(type, size);
    return ErrorCodes::resOK;
}
