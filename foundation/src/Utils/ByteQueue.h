// Utils::ByteQueue: a FIFO of bytes held in a queue of chunks; holds what child processes
// write and the input and output of the zlib streams.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace Log {
class ObjectDumper;
}

namespace Utils {

class ByteQueue {
public:
    /// Preferred capacity of a new chunk.
    static constexpr uint64_t DefaultChunkSize = 4096;

    ByteQueue() = default;
    ~ByteQueue() = default;
    ByteQueue(ByteQueue&&) noexcept = default;
    ByteQueue& operator=(ByteQueue&&) noexcept = default;
    ByteQueue(const ByteQueue&) = delete;
    ByteQueue& operator=(const ByteQueue&) = delete;

    /// Appends a chunk of its own that holds exactly a copy of the bytes; bytes already
    /// queued never move. A count of 0 does nothing.
    void append(const void* bytes, uint64_t count);

    /// Grows the queue by count bytes and returns where they lie, for the caller to fill;
    /// the pointer stays valid until the next change of the queue. Null for a count of 0.
    uint8_t* reserveTail(uint64_t count);

    /// Keeps the first newSize bytes; nothing happens when newSize is not below size().
    void truncate(uint64_t newSize);

    /// Drops count bytes from the front; a count of size() or more clears the queue.
    void consume(uint64_t count);

    /// Pointer to length consecutive bytes from offset, valid until the next change of the
    /// queue; null when length is 0 or the range runs past the end. A range that spans
    /// chunks is gathered into the chunk that holds offset, so the next request over it
    /// needs no copy.
    const uint8_t* contiguous(uint64_t offset, uint64_t length);

    /// contiguous(offset, 1).
    const uint8_t* byteAt(uint64_t offset) { return contiguous(offset, 1); }

    /// Moves up to length bytes from the front into buffer; answers how many.
    uint64_t read(void* buffer, uint64_t length);

    /// Removes one line from the front and puts it, without its line end, into text. A line
    /// ends with 0x0A, 0x0D, or 0x0D 0x0A when the 0x0A is already queued. Without a line
    /// end in the queue neither the queue nor text change and the answer is false.
    bool takeLine(std::string& text);

    /// Frees every chunk.
    void clear();

    uint64_t size() const { return FSize; }
    bool empty() const { return FSize == 0; }

    /// Number of chunks held (each append adds one).
    uint64_t chunkCount() const { return FChunks.size(); }

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    struct Chunk {
        std::unique_ptr<uint8_t[]> FBuffer;
        uint64_t FCapacity = 0;
        uint64_t FRead = 0; // first byte held
        uint64_t FWrite = 0; // one past the last byte held

        uint64_t held() const { return FWrite - FRead; }
    };

    static Chunk makeChunk(uint64_t capacity);
    static void resize(Chunk& chunk, uint64_t capacity);

    std::deque<Chunk> FChunks;
    uint64_t FSize = 0;
    uint64_t FChunkSize = DefaultChunkSize;
};

} // namespace Utils
