// A small program that the tests run as a child process; it is linked with the allocation
// layer.
//   spawn PROGRAM ARGUMENT...   runs PROGRAM through Utils::Process, copies its standard output
//                               to its own and exits with its exit code
//   heap-probe                  prints the allocation layer's switches and what a block
//                               looks like, then allocates and releases the tracker's marker
//   heap-front, heap-back       damages a block's front or back guard and releases it
//   heap-refused                asks for more memory than there is
#include "foundation/src/Utils/DebugHeap.h"
#include "foundation/src/Utils/Process.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {
int spawn(int argc, char** argv)
{
    if (argc < 3)
        return 100;
    Utils::Process process;
    process.setProgram(argv[2]);
    process.setArguments(std::vector<std::string>(argv + 3, argv + argc));
    if (!process.start())
        return 101;
    process.waitForExit();
    std::string output(process.output().size(), '\0');
    process.output().read(output.data(), output.size());
    std::fwrite(output.data(), 1, output.size(), stdout);
    std::fflush(stdout);
    return static_cast<int>(process.exitCode());
}

// The tests look at and damage the bytes around blocks on purpose: the checker of object
// sizes must not know where the pointer came from.
char* opaque(char* pointer)
{
    char* volatile hidden = pointer;
    return hidden;
}

uint32_t word(const char* at)
{
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

int heapProbe()
{
    using Utils::DebugHeap;
    std::printf("signature=%d fill=%d tracker=%d\n", DebugHeap::signatureEnabled(), DebugHeap::fillEnabled(),
        DebugHeap::trackerLoaded());

    constexpr size_t Size = 37;
    char* block = opaque(new char[Size]);
    bool same = true;
    for (size_t i = 1; i < Size; ++i)
        same = same && block[i] == block[0];
    std::printf("front=%08X new=%02X same=%d\n", word(block - 4), static_cast<uint8_t>(block[0]), same);
    if (DebugHeap::signatureEnabled())
        std::printf("back=%08X\n", word(block + Size));
    delete[] block;

    // Every form keeps its alignment; blocks of 0 bytes are blocks of their own.
    bool aligned = true;
    std::vector<std::unique_ptr<char[]>> blocks;
    for (size_t size = 0; size < 100; ++size) {
        blocks.emplace_back(new char[size]);
        aligned = aligned && reinterpret_cast<uintptr_t>(blocks.back().get()) % 16 == 0;
    }
    struct alignas(64) Line {
        char bytes[64];
    };
    auto line = std::make_unique<Line[]>(3);
    auto page = std::unique_ptr<char, void (*)(char*)>(
        static_cast<char*>(::operator new(10, std::align_val_t(4096), std::nothrow)),
        [](char* p) { ::operator delete(p, std::align_val_t(4096), std::nothrow); });
    aligned = aligned && reinterpret_cast<uintptr_t>(line.get()) % 64 == 0
        && reinterpret_cast<uintptr_t>(page.get()) % 4096 == 0;
    char* first = new char[0];
    char* second = new char[0];
    std::printf("aligned=%d zero=%d\n", aligned, first != nullptr && second != nullptr && first != second);
    delete[] first;
    delete[] second;

    // The tracker stand-in notes how this block looks at its release. Hidden from the optimiser
    // both ways: clang would drop an allocation that nothing reads, and a fill right before it
    // is released.
    char* marker = opaque(new char[4321]);
    std::memset(marker, 0x11, 4321);
    delete[] opaque(marker);
    std::fflush(stdout);
    return 0;
}

int heapDamage(bool front)
{
    char* block = opaque(new char[10]);
    std::memset(block, 0, 10);
    // Through a volatile pointer: a store right before the release would otherwise count as
    // dead and be dropped.
    if (front)
        *static_cast<volatile char*>(block - 1) = 0;
    else
        *static_cast<volatile char*>(block + 10) = 0;
    std::printf("damaged\n");
    std::fflush(stdout);
    delete[] block;
    std::printf("released\n");
    return 0;
}

int heapRefused()
{
    try {
        std::vector<char> huge(size_t(1) << 62);
        std::printf("allocated %p\n", static_cast<void*>(huge.data()));
    } catch (const std::bad_alloc& error) {
        std::printf("caught %s\n", error.what());
    }
    std::printf("nothrow %d\n", ::operator new(size_t(1) << 62, std::nothrow) == nullptr);
    std::fflush(stdout);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "spawn") == 0)
        return spawn(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "heap-probe") == 0)
        return heapProbe();
    if (argc >= 2 && std::strcmp(argv[1], "heap-front") == 0)
        return heapDamage(true);
    if (argc >= 2 && std::strcmp(argv[1], "heap-back") == 0)
        return heapDamage(false);
    if (argc >= 2 && std::strcmp(argv[1], "heap-refused") == 0)
        return heapRefused();
    std::fprintf(stderr, "unknown mode\n");
    return 99;
}
