// Utils::DataViewSearchDb: the search accelerator a view may carry. Registered patterns
// are looked for all at once, chunk by chunk, through one byte trie; every position found
// is remembered per pattern, so repeated searches for the same headers cost a lookup.
#pragma once

#include "foundation/src/Utils/ExtentSet.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace Log {
class ObjectDumper;
}

namespace Utils {

class DataView;

class DataViewSearchDb {
public:
    struct PatternInfo {
        std::vector<uint8_t> FPattern;
        std::set<uint64_t> FFoundPositions;

        void dumpMembers(Log::ObjectDumper& dumper) const;
    };

    DataViewSearchDb();
    ~DataViewSearchDb();
    DataViewSearchDb(const DataViewSearchDb&) = delete;
    DataViewSearchDb& operator=(const DataViewSearchDb&) = delete;

    /// Serves another view (none to detach): found positions and searched ranges are
    /// forgotten, the patterns stay. DataView::setSearchDb calls it.
    void setView(DataView* view);
    /// The view served; not owned; null while detached.
    DataView* view() const { return FView; }

    /// The pattern's index; a pattern registered before keeps its index and changes
    /// nothing. -1 for a pattern shorter than the minimum. A new pattern makes every chunk
    /// be searched again.
    int32_t registerPattern(const void* bytes, uint32_t length);
    /// The index of a registered pattern, or -1.
    int32_t patternIndex(const void* bytes, uint32_t length);
    /// Whether the patterns have been looked for at the offset.
    bool isScanned(uint64_t offset) const { return FScannedRanges.contains(Extent(offset, offset + 1)); }

    /// The first occurrence at or after from, in chunk order: chunks from the one holding
    /// from up to the one holding to - 1 are searched as needed. The answer may lie at or
    /// beyond to (DataView::find cuts it). Unregistered and short patterns are searched
    /// linearly on the view. NotFound when there is none or no view.
    uint64_t scanFor(const void* pattern, uint32_t length, uint64_t from, uint64_t to);

    uint32_t minPatternSize() const { return FMinPatternSize; }
    uint32_t chunkSize() const { return FChunkSize; }
    uint32_t maxPatternSize() const { return FMaxPatternSize; }
    size_t patternCount() const { return FPatterns.size(); }
    const PatternInfo& pattern(size_t index) const { return *FPatterns[index]; }
    const ExtentSet& scannedRanges() const { return FScannedRanges; }
    /// Ranges of the view that could not be read when they were last searched.
    const ExtentSet& unreadableRanges() const { return FUnreadableRanges; }

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    struct TrieNode {
        int32_t FPatternIndex = -1;
        uint32_t FChildren[256] = {}; // node numbers; 0 is the root, never a child
    };

    void rebuildTrie();
    bool chunkNeedsSearch(uint64_t chunkStart) const;
    void scanChunk(uint64_t chunkStart);
    /// Searches the start positions [begin, end) span by span, for a chunk the view
    /// could not supply in one piece; records what it could read as searched.
    void scanPiecewise(uint64_t begin, uint64_t end);
    /// Records as found every pattern that starts at one of the first startCount bytes
    /// and ends inside the count bytes at base.
    void recordMatches(uint64_t base, const uint8_t* bytes, size_t count, size_t startCount);
    void logUnregisteredPattern(const void* pattern, uint32_t length, uint64_t from, uint64_t to) const;
    void logUnreadable(const ExtentSet& ranges) const;

    uint32_t FMinPatternSize = 3;
    uint32_t FChunkSize = 524288;
    DataView* FView = nullptr;
    std::vector<std::unique_ptr<PatternInfo>> FPatterns;
    std::vector<TrieNode> FTrie; // empty while there is no trie
    std::vector<uint8_t> FLeadFilter; // one byte per pair of first bytes: 1 when a pattern starts so
    ExtentSet FScannedRanges;
    uint32_t FMaxPatternSize = 0;
    ExtentSet FUnreadableRanges;
};

} // namespace Utils
