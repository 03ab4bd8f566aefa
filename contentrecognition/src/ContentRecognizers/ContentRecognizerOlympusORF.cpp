// ContentRecognition::ContentRecognizerOlympusORF.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerOlympusORF.h"

#include "contentrecognition/src/ContentRecognizers/TiffStructuredFiles.h"

using namespace ContentRecognition;

ErrorCodes::EResult ContentRecognizerOlympusORF::doAnalyze()
{
    FileInf::EFileType type = FileInf::ftNone;
    uint64_t size = 0;
    // The classifier also reports other TIFF-structured raw types, so success alone is not enough:
    // anything but ftORF adds no result, and the return is still resOK.
    if (classifyTiffStructure(*FView, FDefinition->MaxAllowedSize, type, size) && (type == FileInf::ftORF))
        addResult(type, size);
    return ErrorCodes::resOK;
}
