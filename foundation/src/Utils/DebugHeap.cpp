// Utils::DebugHeap. No lock of its own: the system heap is thread-safe, the switches are
// written once at the first allocation, and the tracker must accept calls from any thread.
#include "foundation/src/Utils/DebugHeap.h"

#include "foundation/src/Utils/DebugHeapPlatform.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

using namespace Utils;

namespace {
// Block layout (data is what the caller gets; the header fills the 16 bytes before it):
//   data - 16  data size, 64-bit
//   data - 8   distance from the block's start to data, 32-bit (16, or the alignment)
//   data - 4   front guard (0 without guards)
//   data       the data
//   data + n   back guard, 4 bytes, only with guards
std::atomic<bool> initializeStarted { false };
std::atomic<bool> initialized { false };
bool fill = false;
bool signature = true;

std::atomic<void (*)(void*, uint32_t)> trackerReportAlloc { nullptr };
std::atomic<void (*)(void*)> trackerReportDealloc { nullptr };
std::atomic<int (*)(const char*)> trackerSetDumpFilePrefix { nullptr };
std::atomic<void (*)()> trackerDumpReport { nullptr };

bool switchOn(const char* value)
{
    for (const char* on : { "YES", "TRUE", "1" }) {
        size_t index = 0;
        while (on[index] != '\0' && value[index] != '\0'
            && (value[index] == on[index] || value[index] == on[index] - 'A' + 'a'))
            ++index;
        if (on[index] == '\0' && value[index] == '\0')
            return true;
    }
    return false;
}

void ensureInitialized()
{
    if (!initialized.load(std::memory_order_acquire))
        DebugHeap::initialize();
}

void reportAtExit()
{
    if (auto report = trackerDumpReport.load(std::memory_order_acquire))
        report();
}

uint32_t load32(const uint8_t* at)
{
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void store32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, sizeof value); }

void* allocateBlock(size_t size, size_t alignment)
{
    ensureInitialized();
    if (alignment < DebugHeap::HeaderSize)
        alignment = DebugHeap::HeaderSize;
    const size_t tail = signature ? sizeof(uint32_t) : 0;
    const size_t front = alignment;
    if (size > SIZE_MAX - front - tail - alignment)
        return nullptr;
    const size_t total = front + size + tail;
    void* block = alignment == DebugHeap::HeaderSize
        ? std::malloc(total)
        : std::aligned_alloc(alignment, (total + alignment - 1) / alignment * alignment);
    if (!block)
        return nullptr;

    uint8_t* data = static_cast<uint8_t*>(block) + front;
    const uint64_t size64 = size;
    std::memcpy(data - 16, &size64, sizeof size64);
    store32(data - 8, static_cast<uint32_t>(front));
    store32(data - 4, signature ? DebugHeap::FrontGuard : 0);
    if (fill)
        std::memset(data, DebugHeap::NewFill, size);
    if (signature)
        store32(data + size, DebugHeap::BackGuard);
    if (auto report = trackerReportAlloc.load(std::memory_order_acquire))
        report(data, size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size));
    return data;
}

void refused()
{
    if (auto report = trackerDumpReport.load(std::memory_order_acquire))
        report();
}
} // namespace

void DebugHeap::initialize()
{
    if (initializeStarted.exchange(true)) {
        // Another thread reads the switches; they take no time to read.
        while (!initialized.load(std::memory_order_acquire)) { }
        return;
    }
    // Nothing here may allocate before initialized is set; the tracker's loading may.
    if (const char* value = HeapPlatform::environmentValue("ALLOCFILL"))
        fill = switchOn(value);
    if (const char* value = HeapPlatform::environmentValue("ALLOCSIGNATURE"))
        signature = switchOn(value);
    initialized.store(true, std::memory_order_release);
    std::atexit(reportAtExit);

    const char* watch = HeapPlatform::environmentValue("HEAPWATCH");
    if (!watch || !switchOn(watch))
        return;
    HeapPlatform::TrackerEntryPoints entryPoints;
    if (!HeapPlatform::loadTracker(TrackerLibrary, entryPoints))
        return;
    trackerReportDealloc.store(entryPoints.reportDealloc, std::memory_order_release);
    trackerSetDumpFilePrefix.store(entryPoints.setDumpFilePrefix, std::memory_order_release);
    trackerDumpReport.store(entryPoints.dumpReport, std::memory_order_release);
    trackerReportAlloc.store(entryPoints.reportAlloc, std::memory_order_release);

    // The program's path without its extension; a dot in a folder name is no extension.
    char path[1024] = {};
    HeapPlatform::programPath(path, sizeof path);
    char* dot = std::strrchr(path, '.');
    if (dot && dot > std::strrchr(path, '/'))
        *dot = '\0';
    entryPoints.setDumpFilePrefix(path);
}

void* DebugHeap::allocate(size_t size, size_t alignment)
{
    void* data = allocateBlock(size, alignment);
    if (!data) {
        refused();
        throw OutOfMemory();
    }
    return data;
}

void* DebugHeap::tryAllocate(size_t size, size_t alignment) noexcept
{
    void* data = allocateBlock(size, alignment);
    if (!data)
        refused();
    return data;
}

void DebugHeap::release(void* data)
{
    if (!data)
        return;
    ensureInitialized();
    uint8_t* bytes = static_cast<uint8_t*>(data);
    if (signature && load32(bytes - 4) != FrontGuard)
        throw std::runtime_error("Buffer overflow(front)");
    uint64_t size;
    std::memcpy(&size, bytes - 16, sizeof size);
    if (signature && load32(bytes + size) != BackGuard)
        throw std::runtime_error("Buffer overflow(back)");
    if (fill) {
        std::memset(bytes, ReleasedFill, size);
        // The fill is for whoever looks at the memory after its release; the compiler must not
        // drop it as a store before free.
        asm volatile("" : : "r"(bytes) : "memory");
    }
    if (auto report = trackerReportDealloc.load(std::memory_order_acquire))
        report(data);
    std::free(bytes - load32(bytes - 8));
}

void DebugHeap::releaseOrDie(void* data) noexcept
{
    try {
        release(data);
    } catch (const std::exception& error) {
        std::fputs(error.what(), stderr);
        std::fputc('\n', stderr);
        std::abort();
    }
}

int DebugHeap::setDumpFilePrefix(const char* prefix)
{
    ensureInitialized();
    auto call = trackerSetDumpFilePrefix.load(std::memory_order_acquire);
    return call ? call(prefix) : 0;
}

void DebugHeap::dumpReport()
{
    ensureInitialized();
    if (auto report = trackerDumpReport.load(std::memory_order_acquire))
        report();
}

bool DebugHeap::fillEnabled()
{
    ensureInitialized();
    return fill;
}

bool DebugHeap::signatureEnabled()
{
    ensureInitialized();
    return signature;
}

bool DebugHeap::trackerLoaded()
{
    ensureInitialized();
    return trackerReportAlloc.load(std::memory_order_acquire) != nullptr;
}
