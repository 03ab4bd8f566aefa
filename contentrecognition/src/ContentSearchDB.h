// ContentRecognition::ContentSearchDB: the content scan's multi-pattern search accelerator.
// Each chunk of the source is searched once for all registered patterns through one byte trie,
// and every position found is remembered, so later searches in that chunk are lookups.
// Positions are absolute source offsets (the view's absolutePosition).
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
}

namespace ContentRecognition {

class ContentSearchDB {
public:
    struct TrieNode {
        TrieNode* Children[256] = {}; // owned through FTrieNodes
        uint32_t PatternNumber = 0; // the index of the pattern that ends here plus 1; 0: none
    };

    static constexpr uint32_t MaxPatternLength = 16;
    /// After a failed read a range is searched again in pieces of this size.
    static constexpr uint64_t FailedReadPiece = 512;
    static constexpr uint64_t NotFound = ~uint64_t(0);

    ContentSearchDB();
    ~ContentSearchDB();
    ContentSearchDB(const ContentSearchDB&) = delete;
    ContentSearchDB& operator=(const ContentSearchDB&) = delete;

    /// Registers the pattern (1 to 16 bytes) unless an equal one is registered.
    void addPattern(uint32_t length, const void* bytes);
    /// The index of the registered pattern with these bytes, or -1.
    int32_t patternIndex(uint32_t length, const void* bytes) const;
    uint32_t patternCount() const { return uint32_t(FPatternBytes.size()); }

    /// Searches the absolute source range [begin, end) of the view for every pattern.
    void searchRange(Utils::DataView& view, const Utils::Extent& range);
    /// The view offset of the first occurrence of pattern `index` lying wholly inside the
    /// view's [from, to), searching each chunk (one span of the view) at most once; NotFound
    /// when there is none.
    uint64_t findFirst(uint32_t index, Utils::DataView& view, uint64_t from, uint64_t to);
    /// findFirst for a registered pattern, else the view's linear search.
    uint64_t find(Utils::DataView& view, const void* pattern, uint32_t length, uint64_t from, uint64_t to);
    /// A search without the trie from the absolute offset from, span by span, recording every
    /// registered pattern found; position is the first occurrence of pattern `index` at or
    /// after from. True as soon as it is found; false when the spans reach to or cannot be read.
    bool searchSpans(Utils::DataView& view, uint64_t from, uint64_t to, uint32_t index, uint64_t& position);

    /// Absolute positions where the pattern was found so far.
    const std::set<uint64_t>& hits(uint32_t index) const { return FHitPositions.at(index); }
    const Utils::ExtentSet& searchedRanges() const { return FSearchedRanges; }

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    void buildTrie();
    void clearTrie();
    /// Records every pattern that starts at one of the first startCount bytes.
    void recordMatches(uint64_t base, const uint8_t* bytes, size_t count, size_t startCount);
    /// Copies [begin, end) of the view into FReadBuffer span by span; false when a piece
    /// cannot be read.
    bool readInto(Utils::DataView& view, uint64_t begin, uint64_t end);

    TrieNode FRoot;
    std::vector<std::vector<uint8_t>> FPatternBytes;
    std::vector<std::unique_ptr<TrieNode>> FTrieNodes;
    bool FTrieDirty = false;
    std::vector<std::set<uint64_t>> FHitPositions;
    Utils::ExtentSet FSearchedRanges;
    std::vector<uint8_t> FReadBuffer;
};

} // namespace ContentRecognition
