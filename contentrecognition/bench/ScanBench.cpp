// scan_bench [-v|-vv] [--reassemble [--threads N]] IMAGE [OUTPUT_FOLDER]: runs the content scan over an image file as
// the recovery engine does (all content types, overlapping files, one examined position per
// 512-byte block), reading through one read cache shared by the scan and the reassembly, and
// prints its speed, the bytes the cache requested from the image and the number of files found. --reassemble switches the reassembly of fragmented JPEG and QuickTime/MP4 files
// on (with --threads, N threads assemble photos ahead of the scan); the files it assembles are
// counted apart. With an output folder it then writes every
// file there, named by its offset and file type. make_reassembly_image.py writes an image of
// real photos and videos, some fragmented, to compare the scan with and without reassembly.
// Log lines are shown only with -v (warnings and errors) or -vv (information as well); without
// either, none is built.
#include "contentrecognition/src/ContentAnalyzer.h"
#include "contentrecognition/src/ContentType.h"
#include "defragmenter/src/Defragmenter/DefragReassembly.h"
#include "deviceutils/src/BlockReaderCacheNew.h"
#include "deviceutils/src/BlockReaderCacheViewNew.h"
#include "fileinf/src/FileTypes.h"
#include "foundation/src/Files/File.h"
#include "foundation/src/Files/FileSystem.h"
#include "foundation/src/Log/Level.h"
#include "foundation/src/Log/LogDispatcherDebugString.h"
#include "foundation/src/Log/RootDispatcher.h"
#include "foundation/src/Utils/BlockReader.h"
#include "foundation/src/Utils/RandomAccessStreamBlockReader.h"
#include "foundation/src/Utils/RandomAccessStreamDataView.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using namespace ContentRecognition;

namespace {

// The read cache: 1 MiB chunks, 64 MiB read ahead of the last chunk handed out, 192 MiB held
// (smaller than the engine's default, whose first touch of fresh memory would weigh on a
// scan of only a gigabyte).
constexpr uint32_t CacheChunkSize = 1048576;
constexpr uint64_t CacheReadAhead = 64 * 1048576;
constexpr uint64_t CacheMemoryLimit = 192 * 1048576;
// Gap searches read at most half the read-ahead past a file's break.
constexpr uint64_t GapSearchReach = CacheReadAhead / 2;
// Photos are assembled up to three quarters of the read-ahead before the scan reaches them:
// enough files to keep six threads busy, while that, the gap searches' reach and the read-ahead
// beyond still fit in what the cache holds (each byte read once).
constexpr uint64_t AssemblyAhead = CacheReadAhead / 4 * 3;
// The scan goes on up to a quarter of the read-ahead past a hand-off whose photos are still
// being assembled; the reassembly then reads that far behind it, still within what is held.
constexpr uint64_t HandOffLag = CacheReadAhead / 4;

/// The processor time of the calling thread, in seconds.
double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

int usage()
{
    std::fprintf(stderr, "usage: scan_bench [-v|-vv] [--reassemble [--threads N]] IMAGE [OUTPUT_FOLDER]\n");
    return 2;
}

/// The image's blocks, counting the bytes requested from it below the read cache.
class CountingBlockReader : public Utils::BlockReader {
public:
    explicit CountingBlockReader(std::unique_ptr<Utils::BlockReader> source)
        : FSource(std::move(source))
    {
    }
    uint64_t blockCount() const override { return FSource->blockCount(); }
    uint32_t blockSize() const override { return FSource->blockSize(); }
    uint32_t preferredBlockCount() const override { return FSource->preferredBlockCount(); }
    ErrorCodes::EResult read(uint64_t first, uint32_t count, void* buffer) override
    {
        FBytesRead.fetch_add(uint64_t(count) * FSource->blockSize(), std::memory_order_relaxed);
        return FSource->read(first, count, buffer);
    }

    uint64_t bytesRead() const { return FBytesRead.load(); }

private:
    std::unique_ptr<Utils::BlockReader> FSource;
    std::atomic<uint64_t> FBytesRead { 0 };
};

/// Writes the file's extents in order; a name of our own, never one read from the data.
bool writeFile(Utils::DataView& view, const RecognizedFile& file, const std::string& folder)
{
    char name[64];
    const FileInf::FileTypeDefinition& type = FileInf::fileTypeDefinition(file.FFileType);
    std::snprintf(
        name, sizeof name, "%016" PRIX64 "_%s.%s", file.FLayout.beginPos(), type.FName, type.FExtension);
    Files::File out(folder + "/" + name);
    if (!out.createNew(true)) {
        std::fprintf(
            stderr, "scan_bench: cannot create %s/%s (error %u)\n", folder.c_str(), name, out.lastError());
        return false;
    }
    const uint32_t span = view.maxSpan();
    for (const Utils::Extent& extent : file.FLayout) {
        for (uint64_t at = extent.begin(); at < extent.end();) {
            const auto length = uint32_t(std::min<uint64_t>(extent.end() - at, span));
            const uint8_t* bytes = view.data(at, length);
            if (!bytes || out.write(bytes, length) != length) {
                std::fprintf(stderr, "scan_bench: cannot copy %s at %" PRIu64 "\n", name, at);
                return false;
            }
            at += length;
        }
    }
    return out.close();
}

} // namespace

int main(int argc, char** argv)
{
    const bool chatty = argc > 1 && std::string(argv[1]) == "-vv";
    const bool verbose = chatty || (argc > 1 && std::string(argv[1]) == "-v");
    if (verbose) {
        --argc;
        ++argv;
    }
    const bool reassemble = argc > 1 && std::string(argv[1]) == "--reassemble";
    if (reassemble) {
        --argc;
        ++argv;
    }
    uint32_t threads = 0;
    if (reassemble && argc > 2 && std::string(argv[1]) == "--threads") {
        char* end = nullptr;
        const unsigned long count = std::strtoul(argv[2], &end, 10);
        if (!end || *end != 0 || count > 64)
            return usage();
        threads = uint32_t(count);
        argc -= 2;
        argv += 2;
    }
    if (argc < 2 || argc > 3)
        return usage();
    const std::string folder = argc == 3 ? argv[2] : std::string();
    if (!folder.empty() && !Files::isDirectory(folder)) {
        std::fprintf(stderr, "scan_bench: %s is no folder\n", folder.c_str());
        return 1;
    }
    // Lines that no sink keeps are not built, so without -v the scan builds none.
    Log::setRootDispatcher(verbose ? std::make_shared<Log::LogDispatcherDebugString>(chatty ? Log::lvInfo : Log::lvWarning) : nullptr);

    Files::File image(argv[1]);
    if (!image.open(false)) {
        std::fprintf(stderr, "scan_bench: cannot open %s (error %u)\n", argv[1], image.lastError());
        return 1;
    }
    // The scan and the reassembly share one read cache, as in the recovery engine: what one
    // of them reads ahead, the other finds there.
    auto counted = std::make_shared<CountingBlockReader>(std::make_unique<Utils::RandomAccessStreamBlockReader>(
        image, Utils::RandomAccessStreamDataView::BlockSize, CacheChunkSize / Utils::RandomAccessStreamDataView::BlockSize, 0, 0));
    std::shared_ptr<DeviceUtils::BlockReaderCacheNew> cache;
    if (DeviceUtils::BlockReaderCacheNew::create(counted, CacheChunkSize, cache) != ErrorCodes::resOK)
        return 1;
    cache->setMemoryLimit(CacheMemoryLimit);
    cache->setReadAheadChunks(uint32_t(CacheReadAhead / CacheChunkSize));
    DeviceUtils::BlockReaderCacheViewNew view(cache.get());
    ContentAnalyzer analyzer;
    for (uint32_t i = 0; i < analyzer.contentTypeCount(); ++i)
        analyzer.contentType(i)->setEnabled(true);
    if (analyzer.setOverlapping(true) != ErrorCodes::resOK)
        return 1;
    if (reassemble) {
        DefragReassembly::registerReassembly();
        if (analyzer.setDefragmentation(true) != ErrorCodes::resOK)
            return 1;
        ReassemblyOptions options;
        options.FThreads = threads;
        options.FNewView = [&cache] { return std::make_unique<DeviceUtils::BlockReaderCacheViewNew>(cache.get()); };
        options.FGapSearchReach = GapSearchReach;
        options.FAssemblyAhead = AssemblyAhead;
        options.FHandOffLag = HandOffLag;
        if (analyzer.setReassemblyOptions(options) != ErrorCodes::resOK)
            return 1;
    }

    const uint64_t blocks = view.blockCount();
    std::vector<RecognizedFile> files;
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    const double scanThreadStart = threadSeconds();
    ErrorCodes::EResult result = analyzer.begin(view, blocks, 0, 1);
    if (result != ErrorCodes::resOK) {
        std::fprintf(stderr, "scan_bench: the scan does not start (result %d)\n", int(result));
        return 1;
    }
    RecognizedFile file;
    size_t assembled = 0;
    while (!analyzer.isFinished()) {
        result = analyzer.scanStep();
        if (result != ErrorCodes::resOK)
            break;
        while (analyzer.popResult(file)) {
            // Assembled files have no content type of the scan's own.
            assembled += file.FContentType == nullptr ? 1 : 0;
            files.push_back(file);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpuSeconds = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const double scanThreadSeconds = threadSeconds() - scanThreadStart;
    (void)analyzer.end();
    cache->flushReports();
    if (result != ErrorCodes::resOK) {
        std::fprintf(stderr, "scan_bench: the scan failed at %" PRIu64 " (result %d)\n",
            analyzer.currentPosition(), int(result));
        return 1;
    }

    const uint64_t bytes = blocks * view.blockSize();
    std::printf("scanned %" PRIu64
                " bytes in %.3f s (%.3f s of processor time on the scan's thread, %.3f s on all, reading "
                "included): %.1f MB/s, %.0f positions/s, %" PRIu64
                " bytes read from the image (%.2f times its size), %zu files found: %zu recognized, %zu assembled\n",
        bytes, seconds, scanThreadSeconds, cpuSeconds, double(bytes) / 1e6 / seconds, double(blocks) / seconds,
        counted->bytesRead(), double(counted->bytesRead()) / double(std::max<uint64_t>(bytes, 1)), files.size(),
        files.size() - assembled, assembled);

    if (!folder.empty()) {
        for (const RecognizedFile& found : files) {
            if (!writeFile(view, found, folder))
                return 1;
        }
        std::printf("wrote %zu files to %s\n", files.size(), folder.c_str());
    }
    return 0;
}
