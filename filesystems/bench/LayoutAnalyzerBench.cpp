// Throughput of the full layout walk (mode 2) over the read path the engine uses: an image file
// read through a BlockReaderCacheNew (1 MiB chunks, 4 chunks ahead) and its view, printed beside
// the rate at which the same cache and view deliver the bytes alone, in the same page-cache state.
//
//   filesystems_layout_bench PATH [--runs N] [--records]
//
// --records prints the records of the last run, to compare the results of two builds.
//
// Make the images with, for example:
//   head -c 4G /dev/urandom >random.img;  truncate -s 4G zeros.img
//   truncate -s 4G fat32.img && mkfs.vfat -F 32 fat32.img, then fill it with files (mtools).
#include "deviceutils/src/BlockReaderCacheNew.h"
#include "deviceutils/src/BlockReaderCacheViewNew.h"
#include "filesystems/src/LayoutAnalyzerImpl.h"
#include "foundation/src/Files/File.h"
#include "foundation/src/Log/Level.h"
#include "foundation/src/Utils/RandomAccessStreamBlockReader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t ChunkSize = 1048576;

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// The calling thread's processor time: what the walk itself costs, apart from the cache's
/// reading thread and from the time other programs take the processors.
double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct Rate {
    double wall = 0; // MB/s
    double thread = 0; // MB/s of the calling thread's processor time
};

struct Source {
    explicit Source(const std::string& path)
        : file(path)
    {
        if (!file.open(false)) {
            std::fprintf(stderr, "cannot open %s\n", path.c_str());
            std::exit(1);
        }
        reader = std::make_shared<Utils::RandomAccessStreamBlockReader>(file, 512, 128, 0, 0);
        cache = std::make_unique<DeviceUtils::BlockReaderCacheNew>(reader, ChunkSize);
        cache->setReadAheadChunks(4);
        view = std::make_unique<DeviceUtils::BlockReaderCacheViewNew>(cache.get());
    }
    ~Source()
    {
        view.reset(); // views go before their cache
        cache.reset();
    }
    uint64_t size() const { return reader->blockCount() * reader->blockSize(); }

    Files::File file;
    std::shared_ptr<Utils::RandomAccessStreamBlockReader> reader;
    std::unique_ptr<DeviceUtils::BlockReaderCacheNew> cache;
    std::unique_ptr<DeviceUtils::BlockReaderCacheViewNew> view;
};

// The view alone: one chunk per request, every word touched.
Rate viewRate(const std::string& path, uint64_t& checksum)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadSeconds();
    Source source(path);
    const uint64_t size = source.size();
    uint64_t sum = 0;
    for (uint64_t offset = 0; offset < size; offset += ChunkSize) {
        const uint32_t length = uint32_t(std::min<uint64_t>(ChunkSize, size - offset));
        const uint8_t* bytes = source.view->data(offset, length);
        if (!bytes) {
            std::fprintf(stderr, "no data at %llu\n", static_cast<unsigned long long>(offset));
            std::exit(1);
        }
        for (uint32_t i = 0; i + 8 <= length; i += 8) {
            uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            sum ^= word;
        }
    }
    checksum = sum;
    return { double(size) / seconds(start) / 1e6, double(size) / (threadSeconds() - cpuStart) / 1e6 };
}

Rate layoutRate(const std::string& path, size_t& records, uint64_t& steps, bool print)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadSeconds();
    Source source(path);
    FileSystems::LayoutAnalyzerImpl analyzer(source.view.get());
    analyzer.setOption(FileSystems::loMode, 2);
    if (analyzer.start() != ErrorCodes::resOK) {
        std::fprintf(stderr, "the layout analysis did not start\n");
        std::exit(1);
    }
    steps = 0;
    while (analyzer.getState() == FileSystems::lasRunning) {
        (void)analyzer.step();
        ++steps;
    }
    const Rate rate { double(source.size()) / seconds(start) / 1e6,
        double(source.size()) / (threadSeconds() - cpuStart) / 1e6 };
    records = analyzer.fileSystemInfos().size();
    if (print)
        for (const FileSystems::FileSystemInfo& info : analyzer.fileSystemInfos())
            std::cout << "  " << info << '\n';
    return rate;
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
        std::fprintf(stderr, "usage: %s PATH [--runs N] [--records]\n", argv[0]);
        return 2;
    }
    Log::minimumLevel = Log::lvError;
    const std::string path = argv[1];
    int runs = 3;
    bool print = false;
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--records") == 0)
            print = true;
    std::vector<double> view, viewThread, layout, layoutThread;
    uint64_t checksum = 0;
    size_t records = 0;
    uint64_t steps = 0;
    uint64_t ignored = 0;
    viewRate(path, ignored); // fills the page cache alike for both
    for (int i = 0; i < runs; ++i) {
        const Rate plain = viewRate(path, checksum);
        const Rate walk = layoutRate(path, records, steps, print && i + 1 == runs);
        view.push_back(plain.wall);
        viewThread.push_back(plain.thread);
        layout.push_back(walk.wall);
        layoutThread.push_back(walk.thread);
    }
    const double viewMedian = median(view);
    const double layoutMedian = median(layout);
    std::printf("%s: median of %d runs (MB/s of the calling thread's processor time in brackets)\n", path.c_str(), runs);
    std::printf("  cache + view      %9.1f MB/s  [%9.1f]  (checksum %016llx)\n", viewMedian, median(viewThread),
        static_cast<unsigned long long>(checksum));
    std::printf("  layout mode 2     %9.1f MB/s  [%9.1f]  (%.0f%% of the view, %zu records, %llu steps)\n", layoutMedian,
        median(layoutThread), 100.0 * layoutMedian / viewMedian, records, static_cast<unsigned long long>(steps));
    return 0;
}
