// FileInf::FileTypeSWF: Shockwave Flash files.
#include "fileinf/src/FileTypeSWF.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/SWFParser.h"

using namespace FileInf;

// Runs SWFParser and copies its results unconditionally once the parse has not failed.
bool FileTypeSWF::identify()
{
    SWFParser parser(*this);
    if (parser.parse(pfDetails | pfFileType | pfFileSize) == psFailed)
        return false;
    FInfo.setEstimatedFileSize(parser.fileSize());
    FInfo.setFileType(ftSWF);
    FInfo.setWidth(uint32_t(parser.width()));
    FInfo.setHeight(uint32_t(parser.height()));
    // Both variants share the type ftSWF, so this text is what tells them apart in the record.
    FInfo.setMisc1(parser.compressed() ? "Compressed" : "Uncompressed");
    return true;
}
