// IOCounter: the program's fdatasync takes the place of the C library's for every library
// linked into the test program, and counts before it asks the kernel.
#include "foundation/linux/tests/IOCounter.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {
std::atomic<uint64_t> syncs { 0 };
} // namespace

extern "C" int fdatasync(int fd)
{
    syncs.fetch_add(1, std::memory_order_relaxed);
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

uint64_t IOCounter::threadWrites()
{
    std::ifstream io("/proc/thread-self/io");
    for (std::string line; std::getline(io, line);)
        if (line.rfind("syscw:", 0) == 0)
            return std::strtoull(line.c_str() + 6, nullptr, 10);
    return 0;
}

uint64_t IOCounter::dataSyncs() { return syncs.load(std::memory_order_relaxed); }
