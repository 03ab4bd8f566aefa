// Utils::ByteQueue.
#include "foundation/src/Utils/ByteQueue.h"

#include "foundation/src/Log/ObjectDumper.h"

#include <algorithm>
#include <cstring>

using namespace Utils;

namespace {
// A gathering chunk grows to four times the range it must hold, so that repeated requests
// over a growing range copy little; past this much slack the growth is linear, so that one
// request over a large range cannot take several times its size.
constexpr uint64_t MaxGatherSlack = 16u << 20;
} // namespace

// The memory is left uninitialised and held() is 0 until the caller advances FWrite. Callers that
// queue the chunk fill it at once, since every chunk in FChunks holds at least one byte between
// calls.
ByteQueue::Chunk ByteQueue::makeChunk(uint64_t capacity)
{
    Chunk chunk;
    chunk.FBuffer = std::make_unique_for_overwrite<uint8_t[]>(capacity);
    chunk.FCapacity = capacity;
    return chunk;
}

// Moves the held bytes to the start of a new block, which drops the space already consumed in
// front of them. The capacity must be at least held().
void ByteQueue::resize(Chunk& chunk, uint64_t capacity)
{
    auto buffer = std::make_unique_for_overwrite<uint8_t[]>(capacity);
    const uint64_t held = chunk.held();
    if (held != 0)
        std::memcpy(buffer.get(), chunk.FBuffer.get() + chunk.FRead, held);
    chunk.FBuffer = std::move(buffer);
    chunk.FCapacity = capacity;
    chunk.FRead = 0;
    chunk.FWrite = held;
}

void ByteQueue::append(const void* bytes, uint64_t count)
{
    if (count == 0)
        return;
    Chunk chunk = makeChunk(count);
    std::memcpy(chunk.FBuffer.get(), bytes, count);
    chunk.FWrite = count;
    FChunks.push_back(std::move(chunk));
    FSize += count;
}

uint8_t* ByteQueue::reserveTail(uint64_t count)
{
    if (count == 0)
        return nullptr;
    FSize += count;

    Chunk* chosen = nullptr;
    // The last chunk is reused when its whole capacity, consumed front included, can take the
    // bytes, or when a block of FChunkSize could. A 100-byte chunk made by append() thus becomes a
    // 4096-byte one on reserveTail(50), and further small requests fill it without allocating.
    if (!FChunks.empty()) {
        Chunk& last = FChunks.back();
        if (last.FCapacity >= last.held() + count) {
            chosen = &last;
        } else if (FChunkSize >= last.held() + count) {
            resize(last, FChunkSize);
            chosen = &last;
        }
    }
    if (!chosen) {
        FChunks.push_back(makeChunk(std::max(FChunkSize, count)));
        chosen = &FChunks.back();
    }

    Chunk& chunk = *chosen;
    if (chunk.FCapacity - chunk.FWrite < count) {
        if (chunk.FCapacity - chunk.held() < count) {
            uint64_t capacity = chunk.FCapacity == 0 ? FChunkSize : chunk.FCapacity * 4;
            while (capacity - chunk.held() < count)
                capacity *= 4;
            resize(chunk, capacity);
        } else {
            // There is room in total, but part of it lies in front of FRead. The held bytes slide
            // down to join it up; source and target may overlap, hence memmove.
            const uint64_t held = chunk.held();
            std::memmove(chunk.FBuffer.get(), chunk.FBuffer.get() + chunk.FRead, held);
            chunk.FRead = 0;
            chunk.FWrite = held;
        }
    }
    uint8_t* tail = chunk.FBuffer.get() + chunk.FWrite;
    chunk.FWrite += count;
    return tail;
}

void ByteQueue::truncate(uint64_t newSize)
{
    if (newSize >= FSize)
        return;
    uint64_t remove = FSize - newSize;
    FSize = newSize;
    // Works from the back. With chunks of 10 and 5 bytes, truncate(8) has 7 to remove: the last
    // chunk goes whole, then the first gives up 2.
    while (remove != 0) {
        Chunk& last = FChunks.back();
        const uint64_t held = last.held();
        if (held <= remove) {
            remove -= held;
            FChunks.pop_back();
        } else {
            last.FWrite -= remove;
            remove = 0;
        }
    }
}

void ByteQueue::consume(uint64_t count)
{
    // Past this test count is below FSize, so the loop below ends before the chunks run out.
    if (count >= FSize) {
        clear();
        return;
    }
    FSize -= count;
    while (count != 0) {
        Chunk& first = FChunks.front();
        const uint64_t held = first.held();
        // A chunk used up exactly is removed too, so no empty chunk stays at the front.
        if (held <= count) {
            count -= held;
            FChunks.pop_front();
        } else {
            first.FRead += count;
            count = 0;
        }
    }
}

const uint8_t* ByteQueue::contiguous(uint64_t offset, uint64_t length)
{
    // Comparing with FSize - offset, once offset is known to be smaller, avoids the overflow that
    // offset + length could have.
    if (length == 0 || offset >= FSize || length > FSize - offset)
        return nullptr;

    size_t index = 0;
    // Afterwards offset counts from the first held byte of the chunk at index.
    while (offset >= FChunks[index].held()) {
        offset -= FChunks[index].held();
        ++index;
    }
    Chunk& chunk = FChunks[index];
    const uint64_t need = offset + length;
    if (need <= chunk.held())
        return chunk.FBuffer.get() + chunk.FRead + offset;

    if (chunk.FCapacity < need) {
        // A need of 1000 bytes gives a capacity of 4000; a need of 100 MiB gives 116 MiB, because
        // the slack stops at 16 MiB.
        resize(chunk, need + std::min(need * 3, MaxGatherSlack));
    } else if (chunk.FCapacity - chunk.FRead < need) {
        const uint64_t held = chunk.held();
        std::memmove(chunk.FBuffer.get(), chunk.FBuffer.get() + chunk.FRead, held);
        chunk.FRead = 0;
        chunk.FWrite = held;
    }

    // Whole following chunks move in while they fit; the last one may give only its front.
    // (Erasing from the deque moves its elements: the gathering chunk is looked up anew.)
    while (FChunks[index].held() < need) {
        Chunk& gather = FChunks[index];
        Chunk& next = FChunks[index + 1];
        const uint64_t room = gather.FCapacity - gather.FWrite;
        // When the next chunk does not fit whole, only the missing bytes are taken. They do fit,
        // as the steps above left at least need bytes of capacity from FRead on. FSize stays as it
        // is, since bytes only change chunks.
        const uint64_t take = next.held() <= room ? next.held() : need - gather.held();
        std::memcpy(gather.FBuffer.get() + gather.FWrite, next.FBuffer.get() + next.FRead, take);
        gather.FWrite += take;
        next.FRead += take;
        if (next.held() == 0)
            FChunks.erase(FChunks.begin() + static_cast<std::ptrdiff_t>(index) + 1);
    }
    return FChunks[index].FBuffer.get() + FChunks[index].FRead + offset;
}

uint64_t ByteQueue::read(void* buffer, uint64_t length)
{
    const uint64_t count = std::min(length, FSize);
    auto* out = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    for (const Chunk& chunk : FChunks) {
        if (done == count)
            break;
        const uint64_t take = std::min(chunk.held(), count - done);
        std::memcpy(out + done, chunk.FBuffer.get() + chunk.FRead, take);
        done += take;
    }
    // The chunks are only read during the copy; removing the bytes is left to consume(), which
    // also frees chunks that are used up.
    consume(count);
    return count;
}

bool ByteQueue::takeLine(std::string& text)
{
    // position counts the bytes before the line end across all chunks searched so far; endLength
    // is the one or two bytes of the line end itself.
    uint64_t position = 0;
    uint64_t endLength = 0;
    bool found = false;
    for (size_t index = 0; index < FChunks.size() && !found; ++index) {
        const Chunk& chunk = FChunks[index];
        const uint8_t* begin = chunk.FBuffer.get() + chunk.FRead;
        const uint8_t* end = begin + chunk.held();
        const uint8_t* hit
            = std::find_if(begin, end, [](uint8_t byte) { return byte == 0x0A || byte == 0x0D; });
        position += static_cast<uint64_t>(hit - begin);
        if (hit == end)
            continue;
        found = true;
        endLength = 1;
        // The second byte of a 0x0D 0x0A pair may be the first byte of the next chunk. The test
        // against FSize ensures that there is such a byte; a 0x0D that is the last byte queued
        // ends the line alone.
        if (*hit == 0x0D && position + 1 < FSize) {
            const uint8_t* next
                = hit + 1 < end ? hit + 1 : FChunks[index + 1].FBuffer.get() + FChunks[index + 1].FRead;
            if (*next == 0x0A)
                endLength = 2;
        }
    }
    if (!found)
        return false;

    // text is touched only now that a line is certain, which keeps the promise to leave it alone
    // otherwise.
    text.clear();
    text.reserve(position);
    uint64_t remaining = position;
    for (const Chunk& chunk : FChunks) {
        if (remaining == 0)
            break;
        const uint64_t take = std::min(chunk.held(), remaining);
        text.append(reinterpret_cast<const char*>(chunk.FBuffer.get() + chunk.FRead), take);
        remaining -= take;
    }
    // For "ab", 0x0D, 0x0A, "cd" the position is 2 and endLength 2, so 4 bytes go and "cd" stays
    // queued.
    consume(position + endLength);
    return true;
}

void ByteQueue::clear()
{
    FChunks.clear();
    FSize = 0;
}

void ByteQueue::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FSize", FSize).member("FChunkSize", FChunkSize).member("Chunks", chunkCount());
}
