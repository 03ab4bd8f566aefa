// Utils::HeapPlatform: what the allocation layer needs of the system; none of it allocates
// through new.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Utils::HeapPlatform {

struct TrackerEntryPoints {
    void (*reportAlloc)(void* data, uint32_t size) = nullptr;
    void (*reportDealloc)(void* data) = nullptr;
    int (*setDumpFilePrefix)(const char* prefix) = nullptr;
    void (*dumpReport)() = nullptr;
};

/// The value of an environment variable, or null; ignored in programs running with raised
/// privileges.
const char* environmentValue(const char* name);

/// Loads the tracker library from the program's own folder and finds its four entry points;
/// false (and nothing held) when the library or any entry point is missing.
bool loadTracker(const char* libraryName, TrackerEntryPoints& entryPoints);

/// The program's full path into buffer (terminated); its length, 0 when unknown.
size_t programPath(char* buffer, size_t size);

} // namespace Utils::HeapPlatform
