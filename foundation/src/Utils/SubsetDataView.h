// Utils::SubsetDataView: a window [begin, end) on a parent view, offset 0 being the
// parent's begin; the base of every parser. It hands out the parent's pointers and copies
// into its own buffer only what runs past the parent's end, filled up with zeros.
#pragma once

#include "foundation/src/Utils/DataView.h"

#include <cstdint>
#include <vector>

namespace Log {
class ObjectDumper;
}

namespace Utils {

class SubsetDataView : public DataView {
public:
    /// parent: not owned; it must outlive the window. begin <= end; the size is the
    /// parent's block size × ⌈(end - begin) / block size⌉, so it may reach one block past
    /// end.
    SubsetDataView(DataView* parent, uint64_t begin, uint64_t end);
    /// The same parent, window and block count, with a buffer of its own that holds a copy
    /// of the buffered bytes.
    SubsetDataView(const SubsetDataView& other);
    SubsetDataView& operator=(const SubsetDataView& other);
    ~SubsetDataView() override;

    uint64_t absolutePosition(uint64_t offset) const override;
    void hint(uint64_t offset) override;
    uint32_t blockSize() const override { return FView->blockSize(); }
    uint64_t blockCount() const override { return FBlockCount; }
    uint32_t maxSpan() const override { return FView->maxSpan(); }
    uint64_t spanStart(uint64_t offset) const override;
    /// The parent's search over the shifted range, cut at the window's size.
    uint64_t find(const void* pattern, uint32_t length, uint64_t from, uint64_t to) override;
    /// The view's members, then "FView", "FOffset", "FEndOffset", "BeginBlock", "EndBlock".
    void dumpMembers(Log::ObjectDumper& dumper) const override;
    const uint8_t* data(uint64_t offset, uint32_t length) override;

    DataView* parent() const { return FView; }
    uint64_t windowBegin() const { return FOffset; }
    uint64_t windowEnd() const { return FEndOffset; }
    /// Re-points the window at a new begin in the parent with the same end and recomputes
    /// the block count; buffered bytes stay valid (they are kept by parent offset).
    void setWindowBegin(uint64_t begin);

protected:
    static uint64_t blocksFor(uint64_t begin, uint64_t end, uint32_t blockSize);

    DataView* FView; // the parent; not owned
    uint64_t FOffset;
    uint64_t FEndOffset;
    uint64_t FBlockCount;
    std::vector<uint8_t> FBuffer; // the bytes buffered, from parent offset FBufferOffset
    uint64_t FBufferOffset = 0;
};

} // namespace Utils
