// Utils::ByteBuffer.
#include "foundation/src/Utils/ByteBuffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

using namespace Utils;

// Keeps unread bytes between FRead and FWrite in one heap block. Appending uses the room behind
// the write position first, then slides the unread bytes to the start, and allocates a larger
// block only when neither gives enough; consuming just advances the read position. Pointers into
// the buffer are therefore stale once a call has moved the bytes.
ByteBuffer::ByteBuffer(size_t capacity) { reallocate(capacity); }

ByteBuffer::ByteBuffer(const ByteBuffer& other) { *this = other; }

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other)
{
    if (this == &other)
        return *this;
    // Emptied first, so that a reallocation has no old bytes to carry over.
    clear();
    if (FCapacity < other.size())
        reallocate(other.size());
    if (!other.empty())
        std::memcpy(FStart.get(), other.readPosition(), other.size());
    FWrite = other.size();
    return *this;
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : FStart(std::move(other.FStart))
    , FCapacity(std::exchange(other.FCapacity, 0))
    , FRead(std::exchange(other.FRead, 0))
    , FWrite(std::exchange(other.FWrite, 0))
{
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept
{
    FStart = std::move(other.FStart);
    FCapacity = std::exchange(other.FCapacity, 0);
    FRead = std::exchange(other.FRead, 0);
    FWrite = std::exchange(other.FWrite, 0);
    return *this;
}

void ByteBuffer::reallocate(size_t capacity)
{
    auto fresh = std::make_unique_for_overwrite<uint8_t[]>(capacity);
    if (!empty())
        std::memcpy(fresh.get(), readPosition(), size());
    // size() is computed from FRead, so FWrite must be set before FRead returns to 0.
    FWrite = size();
    FRead = 0;
    FStart = std::move(fresh);
    FCapacity = capacity;
}

void ByteBuffer::reserve(size_t count)
{
    if (count > FCapacity)
        reallocate(count);
}

uint8_t* ByteBuffer::append(size_t count)
{
    if (FCapacity - FWrite < count) {
        // With capacity 16, FRead 10 and FWrite 14, append(8) finds 2 bytes behind FWrite but 12
        // free in all, so the 4 unread bytes slide down.
        if (FCapacity - size() >= count) {
            std::memmove(FStart.get(), readPosition(), size());
            FWrite = size();
            FRead = 0;
        } else {
            // Doubling keeps many small appends cheap; the sum decides for large ones and for a
            // capacity of 0.
            reallocate(std::max(size() + count, FCapacity * 2));
        }
    }
    uint8_t* at = writePosition();
    FWrite += count;
    return at;
}

void ByteBuffer::append(const void* bytes, size_t count)
{
    uint8_t* at = append(count);
    if (count)
        std::memcpy(at, bytes, count);
}

void ByteBuffer::consume(size_t count)
{
    FRead += std::min(count, size());
    if (FRead == FWrite)
        FRead = FWrite = 0;
}
