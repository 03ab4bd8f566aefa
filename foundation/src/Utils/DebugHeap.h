// Utils::DebugHeap: the allocation layer under global new and delete. Guard words around
// every block catch writes past either end at the release; environment switches add fill
// patterns, remove the guards, or report every allocation to a tracker library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace Utils {

class DebugHeap {
public:
    /// Guard word before the data.
    static constexpr uint32_t FrontGuard = 0x01020304;
    /// Guard word right after the data (not aligned).
    static constexpr uint32_t BackGuard = 0x0F0E0D0C;
    /// Fill of new data and of released data, when "ALLOCFILL" is on.
    static constexpr uint8_t NewFill = 0xCC;
    static constexpr uint8_t ReleasedFill = 0xDD;
    /// Bytes in front of the data: the size, the distance to the block's start and the
    /// front guard, so that the data keeps the 16-byte alignment that new promises.
    static constexpr size_t HeaderSize = 16;
    /// The tracker library, looked for only in the program's own folder.
    static constexpr const char* TrackerLibrary = "libheapwatch.so";

    /// Thrown when the system heap refuses a block.
    class OutOfMemory : public std::bad_alloc {
    public:
        const char* what() const noexcept override { return "bad allocation"; }
    };

    DebugHeap() = delete;

    /// Reads the switches "ALLOCFILL", "ALLOCSIGNATURE" and "HEAPWATCH" (each on for "YES",
    /// "TRUE" or "1" in any case, off for any other value; absent: fill and tracker off,
    /// guards on) and loads the tracker. Runs once, at the first allocation; the switches
    /// never change afterwards.
    static void initialize();

    /// A block of size bytes aligned to alignment (at least 16, a power of two). A size of
    /// 0 still gives a block of its own. Throws OutOfMemory when the heap refuses.
    static void* allocate(size_t size, size_t alignment = HeaderSize);
    /// The same, answering null instead of throwing.
    static void* tryAllocate(size_t size, size_t alignment = HeaderSize) noexcept;

    /// Checks the guards and frees the block; null does nothing. A damaged guard throws
    /// std::runtime_error with "Buffer overflow(front)" or "Buffer overflow(back)".
    static void release(void* data);
    /// release, but a damaged guard ends the program with its text on standard error.
    static void releaseOrDie(void* data) noexcept;

    /// The tracker's setDumpFilePrefix with the text; 0 without a tracker.
    static int setDumpFilePrefix(const char* prefix);
    /// The tracker's dumpReport, when there is one.
    static void dumpReport();

    static bool fillEnabled();
    static bool signatureEnabled();
    static bool trackerLoaded();
};

} // namespace Utils
