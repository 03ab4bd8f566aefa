// ContentRecognition::ContentRecognizerAppleQuickTake.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerAppleQuickTake.h"

#include "fileinf/src/QTKParser.h"

using namespace ContentRecognition;

ErrorCodes::EResult ContentRecognizerAppleQuickTake::doAnalyze()
{
    // The parser reads no further than the type's maximum size.
    FileInf::QTKParser parser(*FView, 0, FDefinition->MaxAllowedSize);
    if (parser.parse(FileInf::pfFileSize) != FileInf::psFailed)
        addResult(FDefinition->primaryFileType(), parser.fileSize());
    return ErrorCodes::resOK;
}
