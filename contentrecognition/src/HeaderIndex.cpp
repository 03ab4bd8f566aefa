// ContentRecognition::HeaderIndex.
#include "contentrecognition/src/HeaderIndex.h"

#include <algorithm>
#include <cstring>

using namespace ContentRecognition;

// Leaves the index unbuilt: with no nodes isBuilt() is false and collect() returns no matches.
void HeaderIndex::clear()
{
    FNodes.clear();
    FEntries.clear();
    FOffsetPatterns.clear();
    FMaxMatches = 0;
}

void HeaderIndex::build(std::span<const ContentTypeDefinition* const> definitions)
{
    // Starting empty lets build() run again on the same object without mixing old and new entries.
    clear();
    size_t patternBytes = 0;
    for (const ContentTypeDefinition* definition : definitions) {
        for (uint32_t p = 0; p < definition->headerPatternCount(); ++p)
            patternBytes += definition->HeaderPatterns[p].Length;
    }
    // A pattern byte adds at most one node, so the byte total plus the root is an upper limit. A
    // Node holds 256 child indices, which makes growing the vector by copying expensive.
    FNodes.reserve(patternBytes + 1);
    FNodes.emplace_back();
    // Runs parallel to FNodes, one list per node, and must grow with it; the lists are flattened
    // into FEntries once the trie is complete.
    std::vector<std::vector<Match>> nodeEntries(1);
    for (uint32_t type = 0; type < definitions.size(); ++type) {
        const ContentTypeDefinition& definition = *definitions[type];
        // A skipped type still uses up its index, so TypeIndex keeps matching the position in
        // definitions and the bit in the mask.
        if (definition.ValidationMethod != vmHeaderMatch && definition.ValidationMethod != vmRecognizerMatch)
            continue;
        const uint32_t count = definition.headerPatternCount();
        for (uint32_t p = 0; p < count; ++p) {
            const HeaderPattern& pattern = definition.HeaderPatterns[p];
            const Match match { type, p, definition.Priority };
            const uint32_t length = std::min<uint32_t>(pattern.Length, HeaderPattern::MaxLength);
            if (pattern.Offset != 0) {
                FOffsetPatterns.push_back(
                    OffsetPattern { match, pattern.Offset, uint8_t(length), pattern.Bytes });
                continue;
            }
            uint32_t node = 0;
            for (uint32_t i = 0; i < length; ++i) {
                // Held as an index and copied by value, because emplace_back() below may move the
                // nodes; the parent is looked up again before its link is written.
                uint32_t child = FNodes[node].Children[pattern.Bytes[i]];
                if (child == NoChild) {
                    child = uint32_t(FNodes.size());
                    FNodes.emplace_back();
                    nodeEntries.emplace_back();
                    FNodes[node].Children[pattern.Bytes[i]] = child;
                }
                node = child;
            }
            nodeEntries[node].push_back(match);
        }
    }
    // Lays the lists end to end, so that a node needs only a start and a count. Lists of 2, 0 and
    // 3 matches give the starts 0, 2 and 2.
    for (uint32_t node = 0; node < FNodes.size(); ++node) {
        FNodes[node].FirstEntry = uint32_t(FEntries.size());
        FNodes[node].EntryCount = uint32_t(nodeEntries[node].size());
        FEntries.insert(FEntries.end(), nodeEntries[node].begin(), nodeEntries[node].end());
    }
    // collect() merges this list in one pass and relies on the priority order; the stable sort
    // keeps type and slot order among equals.
    std::stable_sort(FOffsetPatterns.begin(), FOffsetPatterns.end(),
        [](const OffsetPattern& a, const OffsetPattern& b) { return a.Entry.Priority < b.Entry.Priority; });
    // A walk passes at most 33 nodes (the root and 32 bytes); bounding by every entry is
    // simpler and still small.
    FMaxMatches = uint32_t(FEntries.size() + FOffsetPatterns.size());
}

uint32_t HeaderIndex::windowLength(const TypeMask& active) const
{
    uint32_t length = HeaderPattern::MaxLength;
    for (const OffsetPattern& pattern : FOffsetPatterns) {
        // A five-byte pattern at offset 257 needs a window of 262 bytes.
        if (active.test(pattern.Entry.TypeIndex))
            length = std::max(length, pattern.Offset + pattern.Length);
    }
    return length;
}

void HeaderIndex::collect(const uint8_t* window, uint32_t length, const TypeMask& active,
    std::vector<Match>& scratch, std::vector<Match>& out) const
{
    out.clear();
    if (FNodes.empty())
        return;
    scratch.clear();
    // Keeps the walk inside both the window and the longest pattern the trie can hold.
    const uint32_t depthLimit = std::min(length, HeaderPattern::MaxLength);
    const Node* node = &FNodes[0];
    for (uint32_t depth = 0;; ++depth) {
        for (uint32_t e = 0; e < node->EntryCount; ++e) {
            const Match& entry = FEntries[node->FirstEntry + e];
            if (!active.test(entry.TypeIndex))
                continue;
            // Insertion keeps equal priorities in the order they were met.
            auto at = scratch.end();
            // Stopping at an equal priority puts the new match behind it. Priorities met as 120,
            // 100, 120 end as 100, 120, 120, with the two 120s in walk order.
            while (at != scratch.begin() && (at - 1)->Priority > entry.Priority)
                --at;
            scratch.insert(at, entry);
        }
        // Tested after the node's entries are taken and before the next byte is read, so a pattern
        // that fills the whole window still counts.
        if (depth == depthLimit)
            break;
        const uint32_t child = node->Children[window[depth]];
        if (child == NoChild)
            break;
        node = &FNodes[child];
    }

    auto trie = scratch.begin();
    // Merges two lists already sorted by priority. The offset is compared with length before it is
    // subtracted, so the unsigned difference cannot wrap.
    for (const OffsetPattern& pattern : FOffsetPatterns) {
        if (!active.test(pattern.Entry.TypeIndex))
            continue;
        // The first byte decides almost every time; memcmp only for the rest.
        if (pattern.Offset > length || pattern.Length > length - pattern.Offset
            || window[pattern.Offset] != pattern.Bytes[0]
            || std::memcmp(window + pattern.Offset + 1, pattern.Bytes + 1, pattern.Length - 1u) != 0)
            continue;
        // With <= a trie match goes ahead of an offset match of the same priority.
        while (trie != scratch.end() && trie->Priority <= pattern.Entry.Priority)
            out.push_back(*trie++);
        out.push_back(pattern.Entry);
    }
    // Trie matches with a higher priority number than the last offset match are still left over.
    out.insert(out.end(), trie, scratch.end());
}
