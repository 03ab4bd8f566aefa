// ContentRecognition::ContentRecognizerPaintShopPro.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerPaintShopPro.h"

#include "fileinf/src/PSPParser.h"
#include "foundation/src/Utils/DataView.h"

#include <algorithm>

using namespace ContentRecognition;

namespace {

// More than a block header and the lengths behind it: a block that starts at or below the
// type's maximum is still read whole, so the walk takes the same end up to there.
constexpr uint64_t BlockHeaderMargin = 64;

} // namespace

ErrorCodes::EResult ContentRecognizerPaintShopPro::doAnalyze()
{
    // The block walk runs on as long as block headers follow; over the rest of a device it is
    // cut where no file the scan keeps can end.
    const uint64_t end = std::min(FView->size(), FDefinition->MaxAllowedSize + BlockHeaderMargin);
    FileInf::PSPParser parser(*FView, end);
    if (parser.parse(FileInf::pfDetails | FileInf::pfFileType | FileInf::pfFileSize) != FileInf::psFailed)
        addResult(parser.fileType(), parser.fileSize());
    return ErrorCodes::resOK;
}
