// ContentRecognition::ContentRecognizerIconCursor.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerIconCursor.h"

#include "fileinf/src/ICOParser.h"

using namespace ContentRecognition;

ErrorCodes::EResult ContentRecognizerIconCursor::doAnalyze()
{
    // The directory has at most 65535 entries, so the parser reads a bounded part of the view.
    FileInf::ICOParser parser(*FView);
    if (parser.parse(FileInf::pfFileType | FileInf::pfFileSize) != FileInf::psFailed)
        addResult(parser.fileType(), parser.fileSize());
    return ErrorCodes::resOK;
}
