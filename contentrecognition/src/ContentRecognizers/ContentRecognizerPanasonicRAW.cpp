// ContentRecognition::ContentRecognizerPanasonicRAW.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerPanasonicRAW.h"

#include "contentrecognition/src/ContentRecognizers/TiffStructuredFiles.h"

using namespace ContentRecognition;

ErrorCodes::EResult ContentRecognizerPanasonicRAW::doAnalyze()
{
    FileInf::EFileType type = FileInf::ftNone;
    uint64_t size = 0;
    // Either type passes, and the result carries the one the classifier found rather than the
    // definition's primary type; with any other type nothing is added and resOK is returned.
    if (classifyTiffStructure(*FView, FDefinition->MaxAllowedSize, type, size)
        && (type == FileInf::ftRW2 || type == FileInf::ftLeicaPanasonicRAW))
        addResult(type, size);
    return ErrorCodes::resOK;
}
