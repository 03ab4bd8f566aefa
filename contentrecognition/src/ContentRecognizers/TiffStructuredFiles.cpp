// The shared walk of the TIFF-structured recognizers.
#include "contentrecognition/src/ContentRecognizers/TiffStructuredFiles.h"

#include "fileinf/src/TiffAnalyzer.h"
#include "fileinf/src/TiffParser.h"

#include "foundation/src/Utils/DataAccessError.h"
#include "foundation/src/Utils/SubsetDataView.h"

using namespace ContentRecognition;

bool ContentRecognition::classifyTiffStructure(
    Utils::DataView& view, uint64_t maxSize, FileInf::EFileType& type, uint64_t& size)
{
    // The classifier follows offsets and searches for trailers: it sees no further than the
    // type's maximum size, whatever a damaged directory says.
    Utils::SubsetDataView window(&view, 0, maxSize);
    FileInf::TiffParser reader(window, 0);
    if (reader.parse() == FileInf::psFailed)
        return false;
    try {
        const FileInf::TiffAnalyzer analyzer(reader);
        if (!analyzer.typeFound() || !analyzer.sizeFound())
            return false;
        type = analyzer.fileType();
        size = analyzer.fileSize();
        return true;
    } catch (const Utils::DataAccessError&) {
        return false;
    }
}
