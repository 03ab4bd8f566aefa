// ContentRecognition::ContentAnalyzerScanView: the window of the scanned source through which
// recognizers read a candidate; the content analyzer re-points it at every examined position so
// that its offset 0 is the position. It carries the scan's search database.
#pragma once

#include "foundation/src/Utils/SubsetDataView.h"

#include <cstdint>
#include <memory>

namespace Log {
class ObjectDumper;
}

namespace ContentRecognition {

class ContentSearchDB;

class ContentAnalyzerScanView : public Utils::SubsetDataView {
public:
    /// source: not owned; it outlives the view.
    ContentAnalyzerScanView(
        Utils::DataView* source, uint64_t begin, uint64_t end, std::shared_ptr<ContentSearchDB> searchDb);
    /// The same source, window, block count and database, with a buffer of its own that
    /// holds a copy of the buffered bytes.
    ContentAnalyzerScanView(const ContentAnalyzerScanView& other) = default;
    ContentAnalyzerScanView& operator=(const ContentAnalyzerScanView&) = delete;
    ~ContentAnalyzerScanView() override;

    /// A copy with the same source, window and database and a buffer of its own holding the
    /// bytes this one buffers.
    std::unique_ptr<ContentAnalyzerScanView> clone() const;

    /// The first occurrence lying wholly inside [from, to) by the linear search, never through
    /// the source's accelerator: the reassembly manager's database knows only its own headers,
    /// and recognizers' searches must find what they find with reassembly off.
    uint64_t find(const void* pattern, uint32_t length, uint64_t from, uint64_t to) override;

    /// The first occurrence of the pattern in [from, to), through the search database when it
    /// knows the pattern, else by the linear search (never the source's accelerator).
    virtual uint64_t findIndexed(const void* pattern, uint32_t length, uint64_t from, uint64_t to);

    const std::shared_ptr<ContentSearchDB>& searchDatabase() const { return FSearchDb; }

private:
    std::shared_ptr<ContentSearchDB> FSearchDb;
};

} // namespace ContentRecognition
