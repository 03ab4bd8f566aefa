// A stand-in for the allocation tracker library, for the allocation layer's tests. It
// counts calls and notes how the block of the marker size looked when it was released,
// and writes that to "<prefix>.heapwatch" at each dumpReport. Nothing here allocates.
// Built without dumpReport (HEAPWATCH_INCOMPLETE) it must never be called: any call of its
// entry points creates the file named by $HEAPWATCH_STUB_MARKER.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr uint32_t MarkerSize = 4321;

std::atomic<uint64_t> allocations { 0 };
std::atomic<uint64_t> releases { 0 };
std::atomic<uint64_t> reports { 0 };
std::atomic<void*> marker { nullptr };
std::atomic<int> markerFirst { -1 };
std::atomic<int> markerLast { -1 };
char prefix[1024];

void called()
{
#ifdef HEAPWATCH_INCOMPLETE
    if (const char* path = std::getenv("HEAPWATCH_STUB_MARKER")) {
        const int descriptor = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (descriptor >= 0)
            ::close(descriptor);
    }
#endif
}
} // namespace

extern "C" {

__attribute__((visibility("default"))) void reportAlloc(void* data, uint32_t size)
{
    called();
    ++allocations;
    if (size == MarkerSize)
        marker = data;
}

__attribute__((visibility("default"))) void reportDealloc(void* data)
{
    called();
    ++releases;
    if (data != nullptr && data == marker.load()) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        markerFirst = bytes[0];
        markerLast = bytes[MarkerSize - 1];
        marker = nullptr;
    }
}

__attribute__((visibility("default"))) int setDumpFilePrefix(const char* text)
{
    called();
    std::strncpy(prefix, text, sizeof prefix - 1);
    return 7;
}

#ifndef HEAPWATCH_INCOMPLETE
__attribute__((visibility("default"))) void dumpReport()
{
    ++reports;
    char path[1100];
    std::snprintf(path, sizeof path, "%s.heapwatch", prefix);
    const int descriptor = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return;
    char text[512];
    const int length = std::snprintf(text, sizeof text,
        "prefix=%s\nallocations=%d\nreleases=%d\nreports=%llu\nmarkerFirst=%d\nmarkerLast=%d\n", prefix,
        allocations.load() > 0 ? 1 : 0, releases.load() > 0 ? 1 : 0,
        static_cast<unsigned long long>(reports.load()), markerFirst.load(), markerLast.load());
    if (length > 0)
        (void)!::write(descriptor, text, static_cast<size_t>(length));
    ::close(descriptor);
}
#endif
}
