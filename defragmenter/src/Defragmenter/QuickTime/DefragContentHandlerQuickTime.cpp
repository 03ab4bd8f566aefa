// ContentRecognition::QuickTime::DefragContentHandlerQuickTime.
#include "defragmenter/src/Defragmenter/QuickTime/DefragContentHandlerQuickTime.h"

#include "defragmenter/src/Defragmenter/DefragManager.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/DefragContentAnalyzerQuickTime.h"
#include "foundation/src/Utils/DataView.h"
#include "foundation/src/Utils/DataViewSearchDb.h"

#include <algorithm>
#include <cstring>
#include <iterator>

using namespace ContentRecognition;
using namespace ContentRecognition::QuickTime;

namespace {

// "pnot" and "wide" only serve the analyzers' searches; they start no file.
constexpr const char* registeredTypes[] = { "mdat", "moov", "ftyp", "pnot", "wide" };
constexpr const char* headerTypes[] = { "mdat", "ftyp", "moov" };
// An atom starts with a 4-byte big-endian size followed by its 4-byte type, so the type sits 4
// bytes after the atom's start.
constexpr uint64_t typeOffset = 4;

} // namespace

uint64_t DefragContentHandlerQuickTime::findNextHeader(Utils::DataView& view, uint64_t from, uint64_t to)
{
    // Keeps both sums with typeOffset from passing NotFound; without it, a bound near the top of
    // the range could wrap to a small offset.
    if (from > Utils::DataView::NotFound - typeOffset || to > Utils::DataView::NotFound - typeOffset)
        return Utils::DataView::NotFound;
    // The type must lie wholly before end; it may reach past to by its offset.
    const uint64_t end = to + typeOffset <= view.size() ? to + typeOffset : to;
    // With to at 8192 and a view of 10000 bytes, end is 8196; with a view of 8194 bytes, end stays
    // 8192.
    return findOnGrid(view, from, end, typeOffset, 4, [](const uint8_t* type) {
        // Compares exactly four bytes, since the type in the data has no terminating zero; the
        // order of headerTypes does not affect the result.
        return std::any_of(std::begin(headerTypes), std::end(headerTypes),
            [type](const char* header) { return std::memcmp(type, header, 4) == 0; });
    });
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
    // Registers all five types, so the database also covers two that findNextHeader rejects.
    for (const char* type : registeredTypes)
        searchDb.registerPattern(type, 4);
}
