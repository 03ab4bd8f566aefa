// Throughput of the read path as the engine uses it: an image file or a device read through a
// BlockReaderCacheNew (1 MiB chunks, 4 chunks ahead, 128 MiB limit) and a view, front to back,
// every byte touched, printed beside dd's rate for the same source in the same page-cache state.
//
//   deviceutils_cache_bench PATH [--cold] [--runs N]
//
// Warm (default): one untimed dd fills the page cache, then dd and the cache take turns.
// --cold: the source's cached pages (and a loop device's backing file's) are dropped before
// every timed run, with dd iflag=nocache, so both read from the device.
// KN_BENCH_STATISTICS=1 also prints the cache's hit, miss and wait counts of each run. The
// memory in use (VmRSS) after each run, once its cache is gone, shows whether the cache's
// memory went back to the system.
#include "deviceutils/src/BlockReaderCacheNew.h"
#include "deviceutils/src/BlockReaderCacheViewNew.h"
#include "foundation/src/Files/File.h"
#include "foundation/src/Log/Level.h"
#include "foundation/src/Utils/RandomAccessStreamBlockReader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t ChunkSize = 1048576;

std::string run(const std::string& command)
{
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            output.append(buffer, got);
        ::pclose(pipe);
    }
    return output;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// The file behind /dev/loopN, or empty.
std::string loopBackingFile(const std::string& path)
{
    const std::string prefix = "/dev/";
    if (path.rfind(prefix + "loop", 0) != 0)
        return {};
    std::ifstream in("/sys/block/" + path.substr(prefix.size()) + "/loop/backing_file");
    std::string backing;
    std::getline(in, backing);
    return backing;
}

void dropCache(const std::string& path)
{
    run("dd if=" + quoted(path) + " iflag=nocache count=0 status=none 2>&1");
    if (const std::string backing = loopBackingFile(path); !backing.empty())
        run("dd if=" + quoted(backing) + " iflag=nocache count=0 status=none 2>&1");
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// dd's rate in MB/s (10^6 bytes), timed here around the whole command.
double ddRate(const std::string& path, uint64_t bytes)
{
    const auto start = std::chrono::steady_clock::now();
    run("dd if=" + quoted(path) + " of=/dev/null bs=1M status=none 2>&1");
    return double(bytes) / seconds(start) / 1e6;
}

// The cache's rate in MB/s; checksum keeps the reads from being optimised away.
double cacheRate(const std::string& path, uint64_t& checksum, uint64_t& bytesRead)
{
    const auto start = std::chrono::steady_clock::now();
    Files::File file(path);
    if (!file.open(false)) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        std::exit(1);
    }
    auto reader = std::make_shared<Utils::RandomAccessStreamBlockReader>(file, 512, 128, 0, 0);
    DeviceUtils::BlockReaderCacheNew cache(reader, ChunkSize);
    cache.setMemoryLimit(128 * uint64_t(ChunkSize));
    cache.setReadAheadChunks(4194304 / ChunkSize);
    uint64_t sum = 0;
    uint64_t done = 0;
    {
        DeviceUtils::BlockReaderCacheViewNew view(&cache);
        const uint64_t size = reader->blockCount() * reader->blockSize();
        // The writer thread's piece: a quarter chunk.
        constexpr uint32_t Piece = ChunkSize / 4;
        for (uint64_t offset = 0; offset < size; offset += Piece) {
            const uint32_t length = uint32_t(std::min<uint64_t>(Piece, size - offset));
            const uint8_t* bytes = view.data(offset, length);
            if (!bytes) {
                std::fprintf(stderr, "no data at %llu\n", static_cast<unsigned long long>(offset));
                std::exit(1);
            }
            for (uint32_t i = 0; i + 8 <= length; i += 8) {
                uint64_t word;
                std::memcpy(&word, bytes + i, 8);
                sum ^= word;
            }
            done += length;
        }
    }
    cache.flushReports();
    if (std::getenv("KN_BENCH_STATISTICS")) {
        const auto& s = cache.totalStatistics();
        std::fprintf(stderr, "  requests %llu, immediate %llu, delayed %llu, misses %llu, groups %u, waits %u, %.3f ms per wait\n",
            (unsigned long long)s.FRequests.load(), (unsigned long long)s.FImmediateHits.load(),
            (unsigned long long)s.FDelayedHits.load(), (unsigned long long)s.FMisses.load(), s.FReadAheadGroups.load(),
            s.FWaits.load(), double(s.FWaitTime.load()) / std::max<uint32_t>(s.FWaits.load(), 1) / 1e6);
    }
    checksum = sum;
    bytesRead = done;
    return double(done) / seconds(start) / 1e6;
}

double residentMB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PATH [--cold] [--runs N]\n", argv[0]);
        return 2;
    }
    // As the engine runs: trace lines (the cache's statistics) are not built.
    Log::minimumLevel = Log::lvInfo;
    const std::string path = argv[1];
    bool cold = false;
    int runs = 3;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cold") == 0)
            cold = true;
        else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
    }
    Files::File probe(path);
    if (!probe.open(false)) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return 1;
    }
    const uint64_t size = probe.size();
    (void)probe.close();

    if (!cold)
        ddRate(path, size);
    std::vector<double> dd;
    std::vector<double> cache;
    std::vector<double> resident;
    uint64_t checksum = 0;
    uint64_t bytesRead = 0;
    for (int i = 0; i < runs; ++i) {
        if (cold)
            dropCache(path);
        dd.push_back(ddRate(path, size));
        if (cold)
            dropCache(path);
        cache.push_back(cacheRate(path, checksum, bytesRead));
        resident.push_back(residentMB());
    }
    const double ddMedian = median(dd);
    const double cacheMedian = median(cache);
    std::printf("%s: %llu bytes, %s page cache, median of %d runs\n", path.c_str(),
        static_cast<unsigned long long>(size), cold ? "cold" : "warm", runs);
    std::printf("  dd bs=1M      %9.1f MB/s\n", ddMedian);
    std::printf("  cache + view  %9.1f MB/s  (%.0f%% of dd, checksum %016llx)\n", cacheMedian,
        100.0 * cacheMedian / ddMedian, static_cast<unsigned long long>(checksum));
    std::printf("  VmRSS after each run, its cache gone:");
    for (const double mb : resident)
        std::printf(" %.1f", mb);
    std::printf(" MB\n");
    return 0;
}
