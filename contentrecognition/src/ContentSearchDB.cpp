// ContentRecognition::ContentSearchDB.
#include "contentrecognition/src/ContentSearchDB.h"

#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/DataView.h"

#include <algorithm>
#include <cstring>

using namespace ContentRecognition;

// Finds many byte patterns in a view by walking a byte trie from each start position and keeping
// the hits of each pattern in an ordered set. Registering a pattern marks the trie dirty, and the
// next search rebuilds it. findFirst asks FSearchedRanges whether a chunk still needs searchRange,
// then answers from the stored hits; searchSpans does its own reading but fills the same sets and
// ranges. Register patterns before the first search, because findFirst does not read a chunk
// already marked searched again for a pattern added later.
ContentSearchDB::ContentSearchDB() = default;

ContentSearchDB::~ContentSearchDB() = default;

void ContentSearchDB::addPattern(uint32_t length, const void* bytes)
{
    if (length == 0 || length > MaxPatternLength || patternIndex(length, bytes) >= 0)
        return;
    const auto* first = static_cast<const uint8_t*>(bytes);
    FPatternBytes.emplace_back(first, first + length);
    // Stays parallel to FPatternBytes, so a pattern's index also selects its hit set.
    FHitPositions.emplace_back();
    FTrieDirty = true;
}

int32_t ContentSearchDB::patternIndex(uint32_t length, const void* bytes) const
{
    for (size_t i = 0; i < FPatternBytes.size(); ++i) {
        const std::vector<uint8_t>& pattern = FPatternBytes[i];
        if (pattern.size() == length && std::memcmp(pattern.data(), bytes, length) == 0)
            return int32_t(i);
    }
    return -1;
}

void ContentSearchDB::clearTrie()
{
    // FRoot is a member and not one of FTrieNodes, so its child pointers must be reset here or
    // they would dangle once the nodes are freed.
    std::fill(std::begin(FRoot.Children), std::end(FRoot.Children), nullptr);
    FRoot.PatternNumber = 0;
    FTrieNodes.clear();
}

void ContentSearchDB::buildTrie()
{
    clearTrie();
    for (size_t i = 0; i < FPatternBytes.size(); ++i) {
        TrieNode* node = &FRoot;
        for (const uint8_t byte : FPatternBytes[i]) {
            if (!node->Children[byte]) {
                FTrieNodes.push_back(std::make_unique<TrieNode>());
                node->Children[byte] = FTrieNodes.back().get();
            }
            node = node->Children[byte];
        }
        // A pattern may end inside a longer one: with AB at index 0 and ABC at index 1, the node
        // for B holds 1 and its child for C holds 2.
        node->PatternNumber = uint32_t(i + 1);
    }
    FTrieDirty = false;
}

void ContentSearchDB::recordMatches(uint64_t base, const uint8_t* bytes, size_t count, size_t startCount)
{
    for (size_t k = 0; k < startCount; ++k) {
        const TrieNode* node = &FRoot;
        // Bytes from startCount on only complete matches that began earlier. The walk continues
        // after a hit, so a longer pattern with the same start is recorded too.
        for (size_t j = k; j < count; ++j) {
            node = node->Children[bytes[j]];
            if (!node)
                break;
            if (node->PatternNumber != 0)
                FHitPositions[node->PatternNumber - 1].insert(base + k);
        }
    }
}

bool ContentSearchDB::readInto(Utils::DataView& view, uint64_t begin, uint64_t end)
{
    FReadBuffer.clear();
    const uint32_t span = view.maxSpan();
    for (uint64_t at = begin; at < end;) {
        uint64_t pieceEnd = end;
        if (span != 0) {
            const uint64_t spanEnd = view.spanStart(at) + span;
            // For a span that begins before the view, spanStart wraps below zero and the sum wraps
            // back: -512 + 4096 gives 3584, so the first piece is [0, 3584).
            if (spanEnd > at && spanEnd < pieceEnd)
                pieceEnd = spanEnd;
        }
        const uint8_t* piece = view.data(at, uint32_t(pieceEnd - at));
        if (!piece)
            return false;
        FReadBuffer.insert(FReadBuffer.end(), piece, piece + (pieceEnd - at));
        at = pieceEnd;
    }
    return true;
}

void ContentSearchDB::searchRange(Utils::DataView& view, const Utils::Extent& range)
{
    if (FTrieDirty)
        buildTrie();
    const uint64_t base = view.absolutePosition(0);
    const uint64_t relBegin = range.begin() > base ? range.begin() - base : 0;
    const uint64_t relEnd = range.end() > base ? range.end() - base : 0;
    FSearchedRanges.add(base + relBegin, std::max(range.end(), base + relBegin));

    // The extra bytes let a match cross the end of the range: with base 0, the range [4096, 8192)
    // is read up to 8208, so a pattern starting at 8190 is found, while starts from 8192 on are
    // left to the next range.
    const uint64_t readEnd = std::min(relEnd + MaxPatternLength, view.size());
    if (readEnd <= relBegin || FPatternBytes.empty())
        return;
    const uint64_t startEnd = std::min(relEnd, readEnd);
    if (readInto(view, relBegin, readEnd)) {
        recordMatches(base + relBegin, FReadBuffer.data(), FReadBuffer.size(), size_t(startEnd - relBegin));
        return;
    }
    // An unreadable block must cost only its own hits: search the rest of the range piece by
    // piece. The range stays searched, since unreadable bytes hold no hits.
    for (uint64_t at = relBegin; at < startEnd;) {
        // Pieces end at multiples of FailedReadPiece within the view: a start at 700 gives [700,
        // 1024) first.
        const uint64_t pieceEnd = std::min(at - at % FailedReadPiece + FailedReadPiece, startEnd);
        // When the bytes just after the piece cannot be read, the second attempt leaves them out
        // and still finds the patterns lying wholly inside the piece.
        if (readInto(view, at, std::min(pieceEnd + MaxPatternLength, readEnd))
            || readInto(view, at, pieceEnd))
            recordMatches(base + at, FReadBuffer.data(), FReadBuffer.size(), size_t(pieceEnd - at));
        at = pieceEnd;
    }
}

uint64_t ContentSearchDB::findFirst(uint32_t index, Utils::DataView& view, uint64_t from, uint64_t to)
{
    to = std::min(to, view.size());
    const uint32_t span = view.maxSpan();
    if (index >= FPatternBytes.size() || from >= to || span == 0)
        return NotFound;
    const uint64_t length = FPatternBytes[index].size();
    const uint64_t base = view.absolutePosition(0);
    const uint64_t absFrom = base + from;
    const uint64_t absTo = base + to;
    const std::set<uint64_t>& hits = FHitPositions[index];

    // Chunks are aligned to absolute multiples of the span, so absFrom 10000 with span 4096 starts
    // at 8192.
    for (uint64_t start = absFrom - absFrom % span; start < absTo; start += span) {
        const uint64_t chunkEnd = start > ~uint64_t(0) - span ? ~uint64_t(0) : start + span;
        const Utils::Extent chunk(start, chunkEnd);
        if (!FSearchedRanges.contains(chunk))
            searchRange(view, chunk);
        // Only hits of this chunk count here: a later chunk's hit found by an earlier search
        // may lie beyond a chunk that was never searched.
        const auto hit = hits.lower_bound(std::max(start, absFrom));
        if (hit != hits.end() && *hit < chunkEnd) {
            // The lowest hit has the most room before absTo, so if it does not fit, no later one
            // does: with absTo 1000 and length 4, 996 fits and 997 does not.
            if (*hit > absTo || absTo - *hit < length)
                return NotFound;
            return *hit - base;
        }
        // A chunk end capped at the largest value is the last one; adding the span once more would
        // wrap start round to low offsets.
        if (chunkEnd == ~uint64_t(0))
            break;
    }
    return NotFound;
}

uint64_t ContentSearchDB::find(
    Utils::DataView& view, const void* pattern, uint32_t length, uint64_t from, uint64_t to)
{
    const int32_t index = patternIndex(length, pattern);
    if (index >= 0)
        return findFirst(uint32_t(index), view, from, to);
    return view.findLinear(pattern, length, from, to);
}

// Here from, to and position are all absolute, whereas findFirst takes and returns view offsets.
bool ContentSearchDB::searchSpans(
    Utils::DataView& view, uint64_t from, uint64_t to, uint32_t index, uint64_t& position)
{
    position = NotFound;
    if (FTrieDirty)
        buildTrie();
    const uint32_t span = view.maxSpan();
    const uint64_t base = view.absolutePosition(0);
    const uint64_t size = view.size();
    if (span == 0 || from < base || index >= FPatternBytes.size())
        return false;
    uint64_t at = from - base;
    while (at < size) {
        uint64_t spanBegin = view.spanStart(at);
        if (int64_t(spanBegin) < 0)
            spanBegin = 0; // the first span may begin before the view
        const uint64_t spanEnd = std::min(spanBegin + span, size);
        const uint64_t readEnd = std::min(spanEnd + MaxPatternLength, size);
        if (!readInto(view, spanBegin, readEnd))
            return false;
        const std::set<uint64_t>& hits = FHitPositions[index];
        recordMatches(base + spanBegin, FReadBuffer.data(), FReadBuffer.size(), size_t(spanEnd - spanBegin));
        FSearchedRanges.add(base + spanBegin, base + spanEnd);
        // The span was recorded from its beginning, so hits before from may be in the set and have
        // to be skipped.
        const auto hit = hits.lower_bound(from);
        if (hit != hits.end() && *hit < base + spanEnd) {
            position = *hit;
            return true;
        }
        if (base + spanEnd >= to)
            return false;
        at = spanEnd;
    }
    return false;
}

void ContentSearchDB::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("PatternCount", uint32_t(FPatternBytes.size()));
    dumper.member("FSearchedRanges", FSearchedRanges);
}
