// ContentRecognition::Jpeg::DefragContentHandlerJpeg.
#include "defragmenter/src/Defragmenter/Jpeg/DefragContentHandlerJpeg.h"

#include "defragmenter/src/Defragmenter/DefragManager.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/DefragContentAnalyzerJpeg.h"
#include "foundation/src/Utils/DataView.h"
#include "foundation/src/Utils/DataViewSearchDb.h"

#include <cstring>

using namespace ContentRecognition;
using namespace ContentRecognition::Jpeg;

namespace {

// Locates possible JPEG starts and creates the analyzer that reassembles a file from one. The same
// three bytes drive the grid search and the pattern registered with the search database, so
// changing them changes both.
constexpr uint8_t soiPattern[3] = { 0xFF, 0xD8, 0xFF };

} // namespace

uint64_t DefragContentHandlerJpeg::findNextHeader(Utils::DataView& view, uint64_t from, uint64_t to)
{
    // The pattern size given to the search must cover the bytes the comparison reads.
    return findOnGrid(view, from, to, 0, sizeof(soiPattern),
        [](const uint8_t* bytes) { return std::memcmp(bytes, soiPattern, sizeof(soiPattern)) == 0; });
}

std::shared_ptr<DefragContentAnalyzer> DefragContentHandlerJpeg::createAnalyzer(uint64_t position)
{
    auto analyzer = std::make_shared<DefragContentAnalyzerJpeg>(FManager.source(), position, FMaxFileSize);
    // Verbosity is no constructor argument, so it is set before the analyzer is handed out.
    analyzer->setVerbose(FVerbose);
    return analyzer;
}

void DefragContentHandlerJpeg::registerPatterns(Utils::DataViewSearchDb& searchDb)
{
    searchDb.registerPattern(soiPattern, sizeof(soiPattern));
}
