// FileInf::FileTypeQTK: Apple QuickTake pictures.
#include "fileinf/src/FileTypeQTK.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/QTKParser.h"

using namespace FileInf;

// Fills the record from the QuickTake parser's results. Width and height are set only as a pair,
// brand and model each only when the parser has a text, and the type is fixed to ftQTK rather than
// taken from the parser.
bool FileTypeQTK::identify()
{
    QTKParser parser(*this);
    if (parser.parse(pfDetails | pfFileType | pfFileSize) == psFailed)
        return false;
    if (parser.width() != 0 && parser.height() != 0) {
        FInfo.setWidth(parser.width());
        FInfo.setHeight(parser.height());
    }
    if (!parser.deviceBrand().empty())
        FInfo.setDeviceBrand(parser.deviceBrand());
    if (!parser.deviceModel().empty())
        FInfo.setDeviceModel(parser.deviceModel());
    FInfo.setFileType(ftQTK);
    return true;
}
