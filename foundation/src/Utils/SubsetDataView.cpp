// Utils::SubsetDataView.
#include "foundation/src/Utils/SubsetDataView.h"

#include "foundation/src/Log/ObjectDumper.h"

#include <algorithm>

using namespace Utils;

namespace {
constexpr size_t InitialBufferSize = 4096;
// The largest offset; sums with FOffset that would exceed it are replaced by it or refused,
// because a wrapped sum would point near the parent's start.
constexpr uint64_t Last = ~uint64_t(0);
} // namespace

SubsetDataView::SubsetDataView(DataView* parent, uint64_t begin, uint64_t end)
    : FView(parent)
    , FOffset(begin)
    , FEndOffset(end)
    , FBlockCount(blocksFor(begin, end, parent->blockSize()))
{
    FBuffer.reserve(InitialBufferSize);
}

SubsetDataView::SubsetDataView(const SubsetDataView& other)
    : DataView(other)
    , FView(other.FView)
    , FOffset(other.FOffset)
    , FEndOffset(other.FEndOffset)
    , FBlockCount(other.FBlockCount)
    , FBufferOffset(other.FBufferOffset)
{
    FBuffer.reserve(std::max(InitialBufferSize, other.FBuffer.size()));
    FBuffer.assign(other.FBuffer.begin(), other.FBuffer.end());
}

SubsetDataView& SubsetDataView::operator=(const SubsetDataView& other)
{
    // Needed because assigning a vector from its own iterators, as the FBuffer line would do here,
    // is undefined.
    if (this == &other)
        return *this;
    DataView::operator=(other);
    FView = other.FView;
    FOffset = other.FOffset;
    FEndOffset = other.FEndOffset;
    FBlockCount = other.FBlockCount;
    FBuffer.assign(other.FBuffer.begin(), other.FBuffer.end());
    FBufferOffset = other.FBufferOffset;
    return *this;
}

SubsetDataView::~SubsetDataView() = default;

uint64_t SubsetDataView::blocksFor(uint64_t begin, uint64_t end, uint32_t blockSize)
{
    if (end <= begin || blockSize == 0)
        return 0;
    const uint64_t length = end - begin;
    // Rounds up without adding blockSize - 1 to the length, which could overflow: 1000 bytes in
    // blocks of 512 give 1 + 1 = 2.
    return length / blockSize + (length % blockSize != 0);
}

void SubsetDataView::setWindowBegin(uint64_t begin)
{
    FOffset = begin;
    FBlockCount = blocksFor(begin, FEndOffset, FView->blockSize());
}

uint64_t SubsetDataView::absolutePosition(uint64_t offset) const
{
    return FView->absolutePosition(FOffset) + offset;
}

void SubsetDataView::hint(uint64_t offset) { FView->hint(offset > Last - FOffset ? Last : FOffset + offset); }

uint64_t SubsetDataView::spanStart(uint64_t offset) const
{
    // Modulo 2^64: negative when the parent's span begins before the window.
    return FView->spanStart(FOffset + offset) - FOffset;
}

uint64_t SubsetDataView::find(const void* pattern, uint32_t length, uint64_t from, uint64_t to)
{
    // Bytes past the window's size are not the window's, so no match may reach them.
    to = std::min(to, size());
    // The second test keeps FOffset + from from wrapping.
    if (from >= to || from > Last - FOffset)
        return NotFound;
    const uint64_t parentTo = to > Last - FOffset ? Last : FOffset + to;
    const uint64_t found = FView->find(pattern, length, FOffset + from, parentTo);
    // NotFound must be passed on unshifted, or callers comparing with it would take it for a
    // position.
    return found == NotFound ? NotFound : found - FOffset;
}

void SubsetDataView::dumpMembers(Log::ObjectDumper& dumper) const
{
    DataView::dumpMembers(dumper);
    const uint32_t block = std::max<uint32_t>(FView->blockSize(), 1);
    dumper.member("FView", static_cast<const DataView*>(FView)).member("FOffset", FOffset);
    dumper.member("FEndOffset", FEndOffset)
        .member("BeginBlock", FOffset / block)
        .member("EndBlock", FEndOffset / block);
}

// Tries three sources in order: the parent's own pointer, the bytes already buffered, and a newly
// assembled buffer. A pointer into FBuffer holds only until a later call rebuilds the buffer or
// the view is assigned to.
const uint8_t* SubsetDataView::data(uint64_t offset, uint32_t length)
{
    const uint64_t windowSize = size();
    if (offset >= windowSize || length > windowSize - offset || offset > Last - FOffset)
        return nullptr;
    const uint64_t at = FOffset + offset;
    if (length > Last - at)
        return nullptr;
    if (const uint8_t* bytes = FView->data(at, length))
        return bytes;

    // Only a range that runs past the parent's end is assembled here; a parent that fails
    // inside its own data cannot supply the bytes.
    const uint64_t parentSize = FView->size();
    if (at <= parentSize && length <= parentSize - at)
        return nullptr;
    // Reuses the buffer when it covers the whole request: with 512 bytes buffered from 4000, a
    // request for 100 bytes at 4100 starts 100 bytes in and fits the 412 left.
    if (FBufferOffset <= at && at - FBufferOffset <= FBuffer.size()
        && length <= FBuffer.size() - (at - FBufferOffset))
        return FBuffer.data() + (at - FBufferOffset);

    FBuffer.clear();
    FBuffer.reserve(length);
    if (at < parentSize) {
        // The cast loses nothing: the request runs past the parent's end, so the bytes available
        // are fewer than length, itself 32 bits wide.
        const auto available = uint32_t(parentSize - at);
        if (const uint8_t* bytes = FView->data(at, available)) {
            FBuffer.assign(bytes, bytes + available);
        } else {
            // Longer than the parent serves in one piece: copy it span by span.
            const uint32_t span = FView->maxSpan();
            // Each piece stops at a span border. From 3000 in a parent of 5000 bytes, with a span
            // of 4096 starting at 0, the pieces are 1096 and 904 bytes. If the computed border
            // does not lie beyond pos, the whole rest is requested, so pos advances in every
            // round.
            for (uint64_t pos = at; pos < parentSize;) {
                uint64_t end = parentSize;
                const uint64_t spanEnd = FView->spanStart(pos) + span;
                if (span != 0 && spanEnd > pos && spanEnd < end)
                    end = spanEnd;
                const uint8_t* piece = FView->data(pos, uint32_t(end - pos));
                if (!piece) {
                    // FBufferOffset still belongs to the previous contents, so the partial bytes
                    // must go, or a later call could match them at the wrong offset.
                    FBuffer.clear();
                    return nullptr;
                }
                FBuffer.insert(FBuffer.end(), piece, piece + (end - pos));
                pos = end;
            }
        }
    }
    // Fills the part past the parent's end with zeros; when at is already at or past that end, the
    // whole buffer is zeros. The offset is recorded only now that the contents are complete.
    FBuffer.resize(length, 0);
    FBufferOffset = at;
    return FBuffer.data();
}
