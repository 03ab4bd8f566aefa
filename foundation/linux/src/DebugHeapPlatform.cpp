// Utils::HeapPlatform on Linux: secure_getenv, /proc/self/exe and dlopen by absolute path.
#include "foundation/src/Utils/DebugHeapPlatform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

using namespace Utils;

const char* HeapPlatform::environmentValue(const char* name) { return ::secure_getenv(name); }

size_t HeapPlatform::programPath(char* buffer, size_t size)
{
    if (size == 0)
        return 0;
    const ssize_t length = ::readlink("/proc/self/exe", buffer, size - 1);
    if (length <= 0) {
        buffer[0] = '\0';
        return 0;
    }
    buffer[length] = '\0';
    return static_cast<size_t>(length);
}

bool HeapPlatform::loadTracker(const char* libraryName, TrackerEntryPoints& entryPoints)
{
    // Only the program's own folder: a search path or the current folder would let whoever
    // controls them run code inside every allocation.
    char path[4096];
    if (programPath(path, sizeof path) == 0)
        return false;
    char* slash = std::strrchr(path, '/');
    if (!slash)
        return false;
    const size_t folderLength = static_cast<size_t>(slash - path) + 1;
    if (folderLength + std::strlen(libraryName) + 1 > sizeof path)
        return false;
    std::strcpy(path + folderLength, libraryName);

    void* library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return false;
    TrackerEntryPoints found;
    found.reportAlloc = reinterpret_cast<void (*)(void*, uint32_t)>(::dlsym(library, "reportAlloc"));
    found.reportDealloc = reinterpret_cast<void (*)(void*)>(::dlsym(library, "reportDealloc"));
    found.setDumpFilePrefix = reinterpret_cast<int (*)(const char*)>(::dlsym(library, "setDumpFilePrefix"));
    found.dumpReport = reinterpret_cast<void (*)()>(::dlsym(library, "dumpReport"));
    if (!found.reportAlloc || !found.reportDealloc || !found.setDumpFilePrefix || !found.dumpReport) {
        ::dlclose(library);
        return false;
    }
    // The library stays loaded until the process ends.
    entryPoints = found;
    return true;
}
