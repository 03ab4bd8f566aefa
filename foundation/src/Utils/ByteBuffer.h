// Utils::ByteBuffer: a growable byte buffer with a read and a write position, for bytes
// that are appended in pieces and read in place (the cache view's join buffer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Utils {

class ByteBuffer {
public:
    ByteBuffer() = default;
    explicit ByteBuffer(size_t capacity);
    ByteBuffer(const ByteBuffer& other);
    ByteBuffer& operator=(const ByteBuffer& other);
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;

    uint8_t* start() { return FStart.get(); }
    const uint8_t* start() const { return FStart.get(); }
    size_t capacity() const { return FCapacity; }
    uint8_t* readPosition() { return FStart.get() + FRead; }
    const uint8_t* readPosition() const { return FStart.get() + FRead; }
    uint8_t* writePosition() { return FStart.get() + FWrite; }
    /// The unread bytes, from the read to the write position.
    size_t size() const { return FWrite - FRead; }
    bool empty() const { return FWrite == FRead; }

    /// Grows the capacity to at least count bytes; the unread bytes stay (moved to the
    /// start when the buffer is reallocated).
    void reserve(size_t count);
    /// count writable bytes at the write position, which moves past them; the buffer grows
    /// or moves its unread bytes to the start as needed.
    uint8_t* append(size_t count);
    /// Appends a copy of count bytes.
    void append(const void* bytes, size_t count);
    /// Moves the read position forward by count bytes (at most the unread bytes).
    void consume(size_t count);
    /// Sets both positions to the start.
    void clear() { FRead = FWrite = 0; }

private:
    void reallocate(size_t capacity);

    std::unique_ptr<uint8_t[]> FStart;
    size_t FCapacity = 0;
    size_t FRead = 0;
    size_t FWrite = 0;
};

} // namespace Utils
