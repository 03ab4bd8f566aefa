// ContentRecognition::Jpeg::DefragContentHandlerJpeg.
#include "defragmenter/src/Defragmenter/Jpeg/DefragContentHandlerJpeg.h"

#include "defragmenter/src/Defragmenter/DefragManager.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/DefragContentAnalyzerJpeg.h"
#include "foundation/src/Utils/DataView.h"
#include "foundation/src/Utils/DataViewSearchDb.h"

#include <algorithm>
#include <cstring>

using namespace ContentRecognition;
using namespace ContentRecognition::Jpeg;

namespace {

constexpr uint8_t soiPattern[3] = { 0xFF, 0xD8, 0xFF };
constexpr uint64_t Grid = 4096;

} // namespace

uint64_t DefragContentHandlerJpeg::findNextHeader(Utils::DataView& view, uint64_t from, uint64_t to)
{
    // Only grid positions count, so they are probed one by one: far cheaper than searching
    // every byte of the source for SOIs that would be dropped.
    to = std::min(to, view.size());
    uint64_t pos = (from + Grid - 1) & ~(Grid - 1);
    if (pos < from) // no grid position left below 2^64
        return Utils::DataView::NotFound;
    for (; pos < to && to - pos >= sizeof(soiPattern); pos += Grid) {
        const uint8_t* bytes = view.data(pos, sizeof(soiPattern));
        if (bytes && std::memcmp(bytes, soiPattern, sizeof(soiPattern)) == 0)
            return pos;
        if (to - pos <= Grid)
            break;
    }
    return Utils::DataView::NotFound;
}

std::shared_ptr<DefragContentAnalyzer> DefragContentHandlerJpeg::createAnalyzer(uint64_t position)
{
    auto analyzer = std::make_shared<DefragContentAnalyzerJpeg>(FManager.source(), position, FMaxFileSize);
    analyzer->setVerbose(FVerbose);
    return analyzer;
}

void DefragContentHandlerJpeg::registerPatterns(Utils::DataViewSearchDb& searchDb)
{
    searchDb.registerPattern(soiPattern, sizeof(soiPattern));
}
