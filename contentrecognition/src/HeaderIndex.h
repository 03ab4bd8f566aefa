// ContentRecognition::HeaderIndex: the content analyzer's index of header patterns: a byte trie
// of the patterns at offset 0 and a priority-ordered list of the others. It is built once for
// all content types; which types take part is decided at each lookup by a mask of active
// types, so switching a type off or on never rebuilds it and never changes the order of the
// others.
#pragma once

#include "contentrecognition/src/ContentTypeDefinition.h"

#include <cstdint>
#include <span>
#include <vector>

namespace ContentRecognition {

/// One bit per type index.
class TypeMask {
public:
    void resize(uint32_t count) { FWords.assign((count + 63) / 64, 0); }
    bool test(uint32_t index) const { return (FWords[index >> 6] >> (index & 63)) & 1; }
    void set(uint32_t index, bool value)
    {
        const uint64_t bit = uint64_t(1) << (index & 63);
        FWords[index >> 6] = value ? FWords[index >> 6] | bit : FWords[index >> 6] & ~bit;
    }

private:
    std::vector<uint64_t> FWords;
};

class HeaderIndex {
public:
    /// A header pattern that matched at a position.
    struct Match {
        uint32_t TypeIndex;
        uint32_t PatternIndex;
        uint8_t Priority;
    };

    /// Indexes every header pattern of every type whose validation method is known, in type
    /// order, patterns in slot order. definitions[i] is the definition of type index i.
    void build(std::span<const ContentTypeDefinition* const> definitions);
    void clear();
    bool isBuilt() const { return !FNodes.empty(); }

    /// The bytes a lookup needs at a position: 32, or more when an active offset pattern
    /// reaches further.
    uint32_t windowLength(const TypeMask& active) const;

    /// The matches of the active types at the window, in candidate order: by priority; equal
    /// priorities keep the order of the trie walk (shorter patterns first, then type order),
    /// and trie matches come before offset-pattern matches. `scratch` is working space;
    /// neither vector shrinks, so a caller that keeps them allocates nothing per position.
    void collect(const uint8_t* window, uint32_t length, const TypeMask& active, std::vector<Match>& scratch,
        std::vector<Match>& out) const;

    uint32_t nodeCount() const { return uint32_t(FNodes.size()); }
    /// The most matches one lookup can give.
    uint32_t maxMatches() const { return FMaxMatches; }

private:
    static constexpr uint32_t NoChild = 0; // node 0 is the root, never a child

    struct Node {
        uint32_t Children[256] = {};
        uint32_t FirstEntry = 0; // into FEntries
        uint32_t EntryCount = 0;
    };
    struct OffsetPattern {
        Match Entry;
        uint32_t Offset;
        uint8_t Length;
        const uint8_t* Bytes;
    };

    std::vector<Node> FNodes;
    std::vector<Match> FEntries; // grouped by node
    std::vector<OffsetPattern> FOffsetPatterns; // stable-sorted by priority
    uint32_t FMaxMatches = 0;
};

} // namespace ContentRecognition
