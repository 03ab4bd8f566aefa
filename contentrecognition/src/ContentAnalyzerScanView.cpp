// ContentRecognition::ContentAnalyzerScanView.
#include "contentrecognition/src/ContentAnalyzerScanView.h"

#include "contentrecognition/src/ContentSearchDB.h"

using namespace ContentRecognition;

// Gives recognizers a bounded view of the source that shares ownership of the scan's search
// database, so a clone keeps the database alive too. Plain searches go straight to the linear
// search, and only indexed ones consult the database.
ContentAnalyzerScanView::ContentAnalyzerScanView(
    Utils::DataView* source, uint64_t begin, uint64_t end, std::shared_ptr<ContentSearchDB> searchDb)
    : Utils::SubsetDataView(source, begin, end)
    , FSearchDb(std::move(searchDb))
{
}

ContentAnalyzerScanView::~ContentAnalyzerScanView() = default;

std::unique_ptr<ContentAnalyzerScanView> ContentAnalyzerScanView::clone() const
{
    return std::make_unique<ContentAnalyzerScanView>(*this);
}

uint64_t ContentAnalyzerScanView::find(const void* pattern, uint32_t length, uint64_t from, uint64_t to)
{
    return findLinear(pattern, length, from, to);
}

uint64_t ContentAnalyzerScanView::findIndexed(
    const void* pattern, uint32_t length, uint64_t from, uint64_t to)
{
    // A negative index means the database does not know this pattern; asking first lets a missing
    // database or unknown pattern fall back to the linear search.
    if (FSearchDb && FSearchDb->patternIndex(length, pattern) >= 0)
        return FSearchDb->find(*this, pattern, length, from, to);
    return findLinear(pattern, length, from, to);
}
