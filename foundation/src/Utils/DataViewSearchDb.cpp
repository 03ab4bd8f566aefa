// Utils::DataViewSearchDb.
#include "foundation/src/Utils/DataViewSearchDb.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/DataView.h"
#include "foundation/src/Utils/TextFormat.h"

#include <algorithm>
#include <cstring>

using namespace Utils;

DataViewSearchDb::DataViewSearchDb() = default;

DataViewSearchDb::~DataViewSearchDb() = default;

void DataViewSearchDb::setView(DataView* view)
{
    if (view == FView)
        return;
    for (auto& pattern : FPatterns)
        pattern->FFoundPositions.clear();
    FScannedRanges.clear();
    FUnreadableRanges.clear();
    FView = view;
}

int32_t DataViewSearchDb::registerPattern(const void* bytes, uint32_t length)
{
    if (length < FMinPatternSize)
        return -1;
    const int32_t known = patternIndex(bytes, length);
    if (known >= 0)
        return known;
    auto info = std::make_unique<PatternInfo>();
    const auto* first = static_cast<const uint8_t*>(bytes);
    info->FPattern.assign(first, first + length);
    FPatterns.push_back(std::move(info));
    FMaxPatternSize = std::max(FMaxPatternSize, length);
    FTrie.clear();
    // Positions found before stay valid; the chunks are searched again for the new one.
    FScannedRanges.clear();
    return int32_t(FPatterns.size() - 1);
}

int32_t DataViewSearchDb::patternIndex(const void* bytes, uint32_t length)
{
    if (length < FMinPatternSize)
        return -1;
    if (FTrie.empty())
        rebuildTrie();
    const auto* pattern = static_cast<const uint8_t*>(bytes);
    uint32_t node = 0;
    for (uint32_t i = 0; i < length; ++i) {
        node = FTrie[node].FChildren[pattern[i]];
        if (node == 0)
            return -1;
    }
    return FTrie[node].FPatternIndex;
}

void DataViewSearchDb::rebuildTrie()
{
    FTrie.assign(1, TrieNode());
    FLeadFilter.assign(65536, 0);
    for (size_t index = 0; index < FPatterns.size(); ++index) {
        const std::vector<uint8_t>& pattern = FPatterns[index]->FPattern;
        uint32_t node = 0;
        for (uint8_t byte : pattern) {
            uint32_t child = FTrie[node].FChildren[byte];
            if (child == 0) {
                child = uint32_t(FTrie.size());
                FTrie.emplace_back();
                FTrie[node].FChildren[byte] = child;
            }
            node = child;
        }
        FTrie[node].FPatternIndex = int32_t(index);
        const unsigned pair = pattern[0] | unsigned(pattern[1]) << 8;
        FLeadFilter[pair] = 1;
    }
}

uint64_t DataViewSearchDb::scanFor(const void* pattern, uint32_t length, uint64_t from, uint64_t to)
{
    if (!FView)
        return DataView::NotFound;
    if (length < FMinPatternSize)
        return FView->findLinear(pattern, length, from, to);
    const int32_t index = patternIndex(pattern, length);
    if (index < 0) {
        logUnregisteredPattern(pattern, length, from, to);
        return FView->findLinear(pattern, length, from, to);
    }
    const std::set<uint64_t>& found = FPatterns[size_t(index)]->FFoundPositions;
    // Chunks past the view's end hold nothing, so the walk stops there whatever to says.
    const uint64_t stop = std::min(to, FView->size());
    for (uint64_t chunk = from - from % FChunkSize; chunk < stop;) {
        if (chunkNeedsSearch(chunk))
            scanChunk(chunk);
        const auto first = found.lower_bound(from);
        if (first != found.end() && *first - chunk < FChunkSize)
            return *first;
        if (chunk > ~uint64_t(0) - FChunkSize)
            break;
        chunk += FChunkSize;
    }
    return DataView::NotFound;
}

bool DataViewSearchDb::chunkNeedsSearch(uint64_t chunkStart) const
{
    if (!FScannedRanges.contains(Extent(chunkStart, chunkStart + 1)))
        return true;
    // A chunk that was read only in part is searched again where it failed.
    const Extent chunk(chunkStart, chunkStart + FChunkSize);
    const size_t i = FUnreadableRanges.findIndexOf(chunkStart);
    return i < FUnreadableRanges.size() && FUnreadableRanges[i].intersects(chunk);
}

void DataViewSearchDb::scanChunk(uint64_t chunkStart)
{
    const uint64_t viewSize = FView->size();
    if (chunkStart >= viewSize)
        return;
    if (FTrie.empty())
        rebuildTrie();
    const uint64_t chunkEnd = std::min<uint64_t>(viewSize, chunkStart + FChunkSize);
    // The chunk's bytes and the longest pattern's length less one beyond, so that a
    // pattern starting in the chunk's last byte is seen whole.
    const uint64_t count
        = std::min<uint64_t>(uint64_t(FChunkSize) + FMaxPatternSize - 1, viewSize - chunkStart);
    // A read across a span border would make the view copy both spans: such a chunk is
    // searched span by span instead.
    const uint32_t span = FView->maxSpan();
    const uint64_t spanEnd = FView->spanStart(chunkStart) + span; // modulo 2^64, as the spans are
    const bool oneSpan = span == 0 || spanEnd <= chunkStart || spanEnd - chunkStart >= count;
    if (!FScannedRanges.contains(Extent(chunkStart, chunkStart + 1)) && count <= ~uint32_t(0) && oneSpan) {
        if (const uint8_t* bytes = FView->data(chunkStart, uint32_t(count))) {
            if (count >= FMaxPatternSize)
                FScannedRanges.add(chunkStart, chunkStart + count - FMaxPatternSize + 1);
            recordMatches(chunkStart, bytes, size_t(count), size_t(count));
            FUnreadableRanges.subtract(Extent(chunkStart, chunkEnd));
            return;
        }
    }
    // The view cannot supply the chunk in one piece: search what has not been searched
    // yet span by span, so that one bad span costs only its own matches.
    ExtentSet pending;
    pending.add(chunkStart, chunkEnd);
    for (size_t i = FScannedRanges.findIndexOf(chunkStart);
         i < FScannedRanges.size() && FScannedRanges[i].begin() < chunkEnd; ++i)
        pending.subtract(FScannedRanges[i]);
    for (const Extent& range : pending)
        scanPiecewise(range.begin(), range.end());
}

void DataViewSearchDb::scanPiecewise(uint64_t begin, uint64_t end)
{
    const uint64_t viewSize = FView->size();
    const uint64_t tail = FMaxPatternSize > 0 ? FMaxPatternSize - 1 : 0;
    const uint64_t readEnd = viewSize - end > tail ? end + tail : viewSize;
    const uint32_t span = FView->maxSpan();

    ExtentSet unreadable;
    // The up to tail bytes before the piece being searched, for patterns that start
    // there and end in the piece; carryBegin is their offset.
    std::vector<uint8_t> carry;
    std::vector<uint8_t> stitch;
    uint64_t readableFrom = begin; // bytes since then were all read
    uint64_t pos = begin;
    while (pos < readEnd) {
        uint64_t pieceEnd = readEnd;
        if (span != 0) {
            const uint64_t spanEnd = FView->spanStart(pos) + span;
            if (spanEnd > pos && spanEnd < pieceEnd)
                pieceEnd = spanEnd;
        }
        pieceEnd = std::min<uint64_t>(pieceEnd, pos + FChunkSize);
        const auto count = uint32_t(pieceEnd - pos);
        const uint8_t* bytes = FView->data(pos, count);
        if (!bytes) {
            unreadable.add(pos, pieceEnd);
            carry.clear();
            readableFrom = pieceEnd;
            pos = pieceEnd;
            continue;
        }
        if (!carry.empty()) {
            const uint64_t carryBegin = pos - carry.size();
            stitch.assign(carry.begin(), carry.end());
            stitch.insert(stitch.end(), bytes, bytes + std::min<uint64_t>(tail, count));
            const uint64_t starts = std::min<uint64_t>(carry.size(), end - std::min(end, carryBegin));
            recordMatches(carryBegin, stitch.data(), stitch.size(), size_t(starts));
        }
        if (pos < end)
            recordMatches(pos, bytes, count, size_t(std::min<uint64_t>(count, end - pos)));

        // Start positions whose bytes up to the longest pattern's length (or up to the
        // view's end) have all been read.
        const uint64_t decidedEnd
            = std::min(end, pieceEnd == viewSize ? pieceEnd : pieceEnd - std::min(pieceEnd, tail));
        if (decidedEnd > readableFrom)
            FScannedRanges.add(readableFrom, decidedEnd);
        FUnreadableRanges.subtract(Extent(pos, pieceEnd));

        if (count >= tail) {
            carry.assign(bytes + (count - tail), bytes + count);
        } else {
            carry.insert(carry.end(), bytes, bytes + count);
            if (carry.size() > tail)
                carry.erase(carry.begin(), carry.begin() + ptrdiff_t(carry.size() - tail));
        }
        pos = pieceEnd;
    }
    if (unreadable.empty())
        return;
    // Each range is reported when it first fails, not on every search that retries it.
    ExtentSet fresh = unreadable;
    fresh.subtract(FUnreadableRanges);
    for (const Extent& range : unreadable)
        FUnreadableRanges.add(range);
    if (!fresh.empty())
        logUnreadable(fresh);
}

void DataViewSearchDb::recordMatches(uint64_t base, const uint8_t* bytes, size_t count, size_t startCount)
{
    // Every registered pattern has at least three bytes, so the first two decide through
    // the filter whether the trie is walked at all.
    if (count < 3 || FTrie.empty())
        return;
    const size_t limit = std::min(startCount, count - 2);
    const uint8_t* filter = FLeadFilter.data();
    const auto walk = [&](size_t i) {
        const TrieNode* nodes = FTrie.data();
        uint32_t node = 0;
        for (size_t j = i; j < count; ++j) {
            node = nodes[node].FChildren[bytes[j]];
            if (node == 0)
                break;
            const int32_t index = nodes[node].FPatternIndex;
            if (index >= 0)
                FPatterns[size_t(index)]->FFoundPositions.insert(base + i);
        }
    };
    const auto pairAt = [bytes](size_t i) { return unsigned(bytes[i]) | unsigned(bytes[i + 1]) << 8; };

    // Eight start positions per round with one branch: almost no pair of bytes starts a
    // pattern, so the branch is almost never taken.
    size_t i = 0;
    for (; i + 8 <= limit; i += 8) {
        const uint64_t word = readLittleEndian64(bytes + i);
        const unsigned next = bytes[i + 8];
        const unsigned hit = filter[word & 0xFFFF] | filter[word >> 8 & 0xFFFF] | filter[word >> 16 & 0xFFFF]
            | filter[word >> 24 & 0xFFFF] | filter[word >> 32 & 0xFFFF] | filter[word >> 40 & 0xFFFF]
            | filter[word >> 48 & 0xFFFF] | filter[word >> 56 | next << 8];
        if (hit == 0)
            continue;
        for (size_t k = i; k < i + 8; ++k) {
            if (filter[pairAt(k)])
                walk(k);
        }
    }
    for (; i < limit; ++i) {
        if (filter[pairAt(i)])
            walk(i);
    }
}

void DataViewSearchDb::logUnregisteredPattern(
    const void* pattern, uint32_t length, uint64_t from, uint64_t to) const
{
    LOG_WARNING(this) << "Scan for unregistered pattern: " << Log::fieldName("Pattern")
                      << Utils::escapeNonPrintable(pattern, length) << std::hex << Log::fieldName("Begin")
                      << from << Log::fieldName("End") << to;
}

void DataViewSearchDb::logUnreadable(const ExtentSet& ranges) const
{
    LOG_WARNING(this) << "Unreadable, not searched for patterns: " << Log::fieldName("Ranges") << ranges;
}

void DataViewSearchDb::PatternInfo::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("Pattern", Utils::escapeNonPrintable(FPattern.data(), FPattern.size()));
    dumper.member("FoundPositions", FFoundPositions);
}

void DataViewSearchDb::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FPatterns", FPatterns).member("FScannedRanges", FScannedRanges);
    dumper.member("FMaxPatternSize", FMaxPatternSize);
}
