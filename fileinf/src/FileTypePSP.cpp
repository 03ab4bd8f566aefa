// FileInf::FileTypePSP: PaintShop Pro pictures.
#include "fileinf/src/FileTypePSP.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/PSPParser.h"

using namespace FileInf;

namespace {
// Identifies PaintShop Pro pictures by running the block parser and copying its results into the
// record. Picture values and texts are copied only when present, while the size, byte order and
// type are set after every parse that did not fail.
constexpr uint64_t OneSecondUS = 1000000;
}

bool FileTypePSP::identify()
{
    PSPParser parser(*this, size());
    if (parser.parse(pfDetails | pfFileType | pfFileSize) == psFailed)
        return false;
    FInfo.setEstimatedFileSize(parser.fileSize());
    FInfo.setByteOrder(boLSB);
    if (parser.width() != 0)
        FInfo.setWidth(parser.width());
    if (parser.height() != 0)
        FInfo.setHeight(parser.height());
    if (parser.bitsPerPixel() != 0)
        FInfo.setBitsPerPixel(parser.bitsPerPixel());
    if (!parser.artist().empty())
        FInfo.setArtist(parser.artist());
    if (!parser.description().empty())
        FInfo.setDescription(parser.description());
    if (!parser.copyright().empty())
        FInfo.setCopyright(parser.copyright());
    if (!parser.title().empty())
        FInfo.setTitle(parser.title());
    // The creation time is preferred and the modification time is the fallback. A value below one
    // second, such as 999999, counts as no date; if both are below, the time stamp stays unset.
    if (parser.creationTime().value() >= OneSecondUS)
        FInfo.setTimeStamp(parser.creationTime().toUTCString(false));
    else if (parser.modificationTime().value() >= OneSecondUS)
        FInfo.setTimeStamp(parser.modificationTime().toUTCString(false));
    FInfo.setFileType(ftPSP);
    return true;
}
