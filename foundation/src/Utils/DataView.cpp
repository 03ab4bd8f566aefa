// Utils::DataView: the base operations every view inherits.
#include "foundation/src/Utils/DataView.h"

#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/DataViewSearchDb.h"

#include <algorithm>
#include <cstring>

using namespace Utils;

namespace {

/// The first i below limit at which the length bytes of the needle start, or limit.
size_t searchBytes(const uint8_t* bytes, size_t limit, const uint8_t* needle, uint32_t length)
{
    size_t i = 0;
    while (i < limit) {
        const void* hit = std::memchr(bytes + i, needle[0], limit - i);
        if (!hit)
            return limit;
        i = size_t(static_cast<const uint8_t*>(hit) - bytes);
        if (std::memcmp(bytes + i + 1, needle + 1, length - 1) == 0)
            return i;
        ++i;
    }
    return limit;
}

} // namespace

DataView::~DataView()
{
    if (FSearchDb && FSearchDb->view() == this)
        FSearchDb->setView(nullptr);
}

uint64_t DataView::spanStart(uint64_t offset) const
{
    const uint32_t span = maxSpan();
    return span == 0 ? 0 : offset - offset % span;
}

void DataView::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("BlockSize", blockSize())
        .member("BlockCount", blockCount())
        .member("SegmentLength", maxSpan());
}

uint64_t DataView::size() const
{
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(uint64_t(blockSize()), blockCount(), &bytes))
        return ~uint64_t(0);
    return bytes;
}

uint64_t DataView::find(const void* pattern, uint32_t length, uint64_t from, uint64_t to)
{
    // A database that has moved on to another view must not answer for this one.
    if (!FSearchDb || FSearchDb->view() != this)
        return findLinear(pattern, length, from, to);
    to = std::min(to, size());
    if (length == 0 || from >= to || to - from < length)
        return NotFound;
    // The database answers the first match in its chunk order, which may lie beyond to;
    // callers are promised matches inside [from, to) only.
    const uint64_t found = FSearchDb->scanFor(pattern, length, from, to);
    if (found == NotFound || found < from || found > to - length)
        return NotFound;
    return found;
}

const uint32_t* DataView::getUInt32Array(uint64_t offset, uint32_t count)
{
    if (count > ~uint32_t(0) / 4)
        return nullptr;
    const uint8_t* bytes = data(offset, count * 4);
    if (!bytes)
        return nullptr;
    if (reinterpret_cast<uintptr_t>(bytes) % alignof(uint32_t) == 0)
        return reinterpret_cast<const uint32_t*>(bytes);
    FWordBuffer.resize(count);
    std::memcpy(FWordBuffer.data(), bytes, size_t(count) * 4);
    return FWordBuffer.data();
}

uint64_t DataView::findLinear(const void* pattern, uint32_t length, uint64_t from, uint64_t to)
{
    const auto* needle = static_cast<const uint8_t*>(pattern);
    to = std::min(to, size());
    if (length == 0 || from >= to || to - from < length)
        return NotFound;
    const uint64_t last = to - length + 1; // a match begins below this
    const uint32_t span = maxSpan();

    // The up to length - 1 bytes that precede the piece being searched, for the matches
    // that cross into it from the pieces before.
    std::vector<uint8_t> carry;
    std::vector<uint8_t> stitch;
    // An unreadable block costs only the matches on it: the rest of its span is read block by
    // block up to here, skipping the blocks that fail. A span none of whose blocks reads ends
    // the search (the source is gone), as does a cancelled view.
    const uint64_t block = std::max<uint32_t>(blockSize(), 1);
    uint64_t blockwiseUntil = 0;
    bool blockRead = false;
    uint64_t pos = from;
    while (pos < to) {
        uint64_t end = to;
        if (span != 0) {
            // Wraps round for a first span that begins before offset 0, as intended.
            const uint64_t spanEnd = spanStart(pos) + span;
            if (spanEnd > pos && spanEnd < end)
                end = spanEnd;
        }
        if (end - pos > ~uint32_t(0))
            end = pos + ~uint32_t(0);
        if (pos < blockwiseUntil)
            end = std::min({ end, pos - pos % block + block, blockwiseUntil });
        const auto count = uint32_t(end - pos);
        const uint8_t* bytes = data(pos, count);
        if (!bytes) {
            if (isCancelled())
                return NotFound;
            if (pos >= blockwiseUntil && end - pos > block - pos % block) {
                blockwiseUntil = end;
                blockRead = false;
                continue;
            }
            // No match crosses the unreadable block.
            carry.clear();
            pos = end;
            if (pos >= blockwiseUntil && !blockRead)
                return NotFound;
            continue;
        }
        blockRead = true;

        if (!carry.empty()) {
            const uint64_t carryBegin = pos - carry.size();
            const size_t head = std::min<size_t>(length - 1, count);
            stitch.assign(carry.begin(), carry.end());
            stitch.insert(stitch.end(), bytes, bytes + head);
            for (size_t i = 0; i < carry.size() && carryBegin + i < last && i + length <= stitch.size();
                 ++i) {
                if (std::memcmp(stitch.data() + i, needle, length) == 0)
                    return carryBegin + i;
            }
        }
        if (count >= length && pos < last) {
            const size_t limit = size_t(std::min<uint64_t>(count - length + 1, last - pos));
            const size_t hit = searchBytes(bytes, limit, needle, length);
            if (hit < limit)
                return pos + hit;
        }

        const size_t keep = length - 1;
        if (count >= keep) {
            carry.assign(bytes + (count - keep), bytes + count);
        } else {
            carry.insert(carry.end(), bytes, bytes + count);
            if (carry.size() > keep)
                carry.erase(carry.begin(), carry.begin() + ptrdiff_t(carry.size() - keep));
        }
        pos = end;
    }
    return NotFound;
}

void DataView::setSearchDb(std::shared_ptr<DataViewSearchDb> searchDb)
{
    if (searchDb == FSearchDb && (!searchDb || searchDb->view() == this))
        return;
    if (FSearchDb && FSearchDb->view() == this)
        FSearchDb->setView(nullptr);
    FSearchDb = std::move(searchDb);
    if (FSearchDb)
        FSearchDb->setView(this);
}
