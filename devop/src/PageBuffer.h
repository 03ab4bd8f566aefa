// DevOp::PageBuffer: the data buffer of a pass-through command, whole pages of zeroed memory
// owned by the command, handed to the driver as it is.
#pragma once

#include <cstddef>
#include <cstdint>

namespace DevOp {

class PageBuffer {
public:
    static constexpr size_t PageSize = 4096;
    /// No transfer the kernel takes through a pass-through request comes near this.
    static constexpr size_t MaxBytes = size_t(64) << 20;

    PageBuffer() = default;
    ~PageBuffer();
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    /// A new buffer of `bytes` (none for 0) holding the old content up to the smaller size and
    /// zeros after it; an unchanged size does nothing. Answers false, keeping the old buffer
    /// and size, when `bytes` is over MaxBytes or the memory cannot be had.
    bool resize(size_t bytes);

    uint8_t* data() { return FData; }
    const uint8_t* data() const { return FData; }
    size_t size() const { return FSize; }

private:
    uint8_t* FData = nullptr;
    size_t FSize = 0;
};

} // namespace DevOp
