// FileInf::FileTypeDWG: AutoCAD drawings.
#include "fileinf/src/FileTypeDWG.h"

#include "fileinf/src/DWGParser.h"
#include "fileinf/src/FileInfo.h"

#include <algorithm>

using namespace FileInf;

bool FileTypeDWG::identify()
{
    // The window is the whole source, however large (64-bit).
    DWGParser parser(*this, size());
    parser.setMaxFileSize(std::max(DWGParser::DefaultMaxFileSize, FSize));
    if (parser.parse(pfDetails | pfFileType | pfFileSize) == psFailed)
        return false;
    FInfo.setEstimatedFileSize(parser.fileSize());
    FInfo.setFileType(ftDWG);
    FInfo.setMisc1(parser.version());
    return true;
}
