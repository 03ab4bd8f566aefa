// ContentRecognition::QuickTime::DefragContentHandlerQuickTime.
#include "defragmenter/src/Defragmenter/QuickTime/DefragContentHandlerQuickTime.h"

#include "defragmenter/src/Defragmenter/DefragManager.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/DefragContentAnalyzerQuickTime.h"
#include "foundation/src/Utils/DataView.h"
#include "foundation/src/Utils/DataViewSearchDb.h"

#include <algorithm>

using namespace ContentRecognition;
using namespace ContentRecognition::QuickTime;

namespace {

// "pnot" and "wide" only serve the analyzers' searches; they start no file.
constexpr const char* registeredTypes[] = { "mdat", "moov", "ftyp", "pnot", "wide" };
constexpr const char* headerTypes[] = { "mdat", "ftyp", "moov" };
constexpr uint64_t typeOffset = 4;

} // namespace

uint64_t DefragContentHandlerQuickTime::findNextHeader(Utils::DataView& view, uint64_t from, uint64_t to)
{
    if (from > Utils::DataView::NotFound - typeOffset || to > Utils::DataView::NotFound - typeOffset)
        return Utils::DataView::NotFound;
    uint64_t start = from + typeOffset;
    const uint64_t end = to + typeOffset <= view.size() ? to + typeOffset : to;
    while (start < end) {
        const uint64_t windowEnd = std::min(end, (start & ~(SearchWindow - 1)) + SearchWindow + typeOffset);
        uint64_t best = Utils::DataView::NotFound;
        for (const char* type : headerTypes) {
            uint64_t hit = view.find(type, 4, start, windowEnd);
            while (hit != Utils::DataView::NotFound && (hit & 0xFFF) != typeOffset)
                hit = view.find(type, 4, hit + 1, windowEnd);
            best = std::min(best, hit);
        }
        if (best != Utils::DataView::NotFound)
            return best - typeOffset;
        start = windowEnd;
    }
    return Utils::DataView::NotFound;
}

std::shared_ptr<DefragContentAnalyzer> DefragContentHandlerQuickTime::createAnalyzer(uint64_t position)
{
    auto analyzer
        = std::make_shared<DefragContentAnalyzerQuickTime>(FManager.source(), position, FMaxFileSize);
    analyzer->setVerbose(FVerbose);
    return analyzer;
}

void DefragContentHandlerQuickTime::registerPatterns(Utils::DataViewSearchDb& searchDb)
{
    for (const char* type : registeredTypes)
        searchDb.registerPattern(type, 4);
}
