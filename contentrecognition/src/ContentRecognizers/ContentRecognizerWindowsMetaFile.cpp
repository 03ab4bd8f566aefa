// ContentRecognition::ContentRecognizerWindowsMetaFile.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerWindowsMetaFile.h"

#include "fileinf/src/WMFParser.h"

using namespace ContentRecognition;

ErrorCodes::EResult ContentRecognizerWindowsMetaFile::doAnalyze()
{
    // The parser reads the header alone. An enhanced metafile is reported as a metafile too;
    // identifying the recovered file settles which of the two it is.
    FileInf::WMFParser parser(*FView);
    if (parser.parse(FileInf::pfFileSize) != FileInf::psFailed)
        addResult(FDefinition->primaryFileType(), parser.fileSize());
    return ErrorCodes::resOK;
}
