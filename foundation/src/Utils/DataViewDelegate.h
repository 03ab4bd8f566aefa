// Utils::DataViewDelegate: a view that forwards to another view; the base of views that
// override single operations and keep the rest (the file-system analyzers and tables).
#pragma once

#include "foundation/src/Utils/DataView.h"

namespace Utils {

class DataViewDelegate : public DataView {
public:
    /// target: not owned; it must outlive the delegate.
    explicit DataViewDelegate(DataView* target)
        : FTarget(target)
    {
    }

    uint64_t absolutePosition(uint64_t offset) const override { return FTarget->absolutePosition(offset); }
    void hint(uint64_t offset) override { FTarget->hint(offset); }
    uint32_t blockSize() const override { return FTarget->blockSize(); }
    uint64_t blockCount() const override { return FTarget->blockCount(); }
    uint32_t maxSpan() const override { return FTarget->maxSpan(); }
    uint64_t spanStart(uint64_t offset) const override { return FTarget->spanStart(offset); }
    const uint8_t* data(uint64_t offset, uint32_t length) override { return FTarget->data(offset, length); }

    DataView* target() const { return FTarget; }

private:
    DataView* FTarget; // not owned
};

} // namespace Utils
