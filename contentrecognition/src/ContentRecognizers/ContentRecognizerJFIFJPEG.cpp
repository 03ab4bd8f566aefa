// ContentRecognition::ContentRecognizerJFIFJPEG.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerJFIFJPEG.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/FileTypeJPEG.h"
#include "fileinf/src/JPEGParser.h"

#include "foundation/src/Utils/ByteOrder.h"

#include <cstring>

using namespace ContentRecognition;

ErrorCodes::EResult ContentRecognizerJFIFJPEG::doAnalyze()
{
    const uint8_t* head = FView->requireData(0, 20);
    const bool jfif = std::memcmp(head + 6, "JFIF", 5) == 0; // with its terminating zero byte
    if (!jfif && std::memcmp(head + 6, "CJFX", 4) != 0)
        return ErrorCodes::resOK;
    const uint64_t next = uint64_t(Utils::readBigEndian16(head + 4)) + 4;
    // A JFIF segment directly followed by Exif is a camera photo: the Exif type takes it.
    if (std::memcmp(FView->requireData(next, 8) + 4, "Exif", 4) == 0)
        return ErrorCodes::resOK;

    FileInf::JPEGParser parser(*FView, 0, FView->size());
    parser.enableSOICheck();
    parser.setMaxFileSize(FDefinition->MaxAllowedSize);
    const FileInf::EParseStatus status = parser.parse(FileInf::pfFileSize);
    if (status != FileInf::psFailed && parser.fileSize() != 0) {
        const size_t before = FResults.size();
        addResult(FDefinition->primaryFileType(), parser.fileSize());
        // A complete walk read nothing after the picture's end but the look for another picture
        // after it: identifying the picture is this walk (the parser takes no flags).
        if (status == FileInf::psComplete && FResults.size() > before)
            FResults.back().Identified
                = FileInf::FileTypeJPEG::identifyAsWalked(*FView, parser.fileSize(), parser);
    } else if (status != FileInf::psComplete && parser.endsInsideScanData())
        addResultToEnd(FDefinition->primaryFileType());
    return ErrorCodes::resOK;
}
