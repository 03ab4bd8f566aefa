// scan_bench [-v|-vv] [--reassemble [--threads N] [--baseline]] [--truth MANIFEST] IMAGE [OUTPUT_FOLDER]: runs the
// content scan over an image file as
// the recovery engine does (all content types, overlapping files, one examined position per
// 512-byte block), reading through one read cache shared by the scan and the reassembly, and
// prints its speed, the bytes the cache requested from the image and the number of files found. --reassemble switches the reassembly of fragmented JPEG and QuickTime/MP4 files
// on (with --threads, N threads assemble photos ahead of the scan); the files it assembles are
// counted apart; --baseline runs the scan without reassembly first and prints both rates and
// their ratio. With --truth, the manifest make_reassembly_image.py writes beside its image, it
// prints each file of the image with its outcome (exact, or what was found at its first byte)
// and the counts of exact files, fragmented ones apart. With an output folder (made when
// missing) it then writes every file there, named by its offset and file type; a file that cannot be written is
// reported with the reason and the others are still written.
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
#include <fstream>
#include <map>
#include <sstream>
#include <chrono>
#include <memory>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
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

constexpr const char* UsageText
    = "usage: scan_bench [-v|-vv] [--reassemble [--threads N] [--baseline]] [--truth MANIFEST] IMAGE [OUTPUT_FOLDER]\n";

int usage()
{
    std::fputs(UsageText, stderr);
    return 2;
}

/// A file of the image as its manifest lists it.
struct TrueFile {
    std::string Name;
    uint64_t Size = 0;
    uint32_t Pieces = 0;
    bool Backward = false;
    std::vector<Utils::Extent> Extents;
};

std::vector<TrueFile> readManifest(const std::string& path)
{
    std::vector<TrueFile> files;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        TrueFile file;
        std::string sha;
        std::string order;
        std::string extents;
        if (!(fields >> file.Name >> file.Size >> sha >> file.Pieces >> order >> extents))
            continue;
        file.Backward = order == "backward";
        std::istringstream list(extents);
        std::string extent;
        while (std::getline(list, extent, ',')) {
            const size_t plus = extent.find('+');
            const uint64_t begin = std::stoull(extent.substr(0, plus));
            file.Extents.emplace_back(begin, begin + std::stoull(extent.substr(plus + 1)));
        }
        files.push_back(std::move(file));
    }
    return files;
}

/// The bytes of the extents, in order; empty when some cannot be read.
std::vector<uint8_t> bytesOf(Utils::DataView& view, const std::vector<Utils::Extent>& extents)
{
    std::vector<uint8_t> bytes;
    const uint32_t span = view.maxSpan();
    for (const Utils::Extent& extent : extents) {
        for (uint64_t at = extent.begin(); at < extent.end();) {
            const auto length = uint32_t(std::min<uint64_t>(extent.end() - at, span));
            const uint8_t* data = at + length <= view.size() ? view.data(at, length) : nullptr;
            if (!data)
                return {};
            bytes.insert(bytes.end(), data, data + length);
            at += length;
        }
    }
    return bytes;
}

/// Each file of the manifest with its outcome, and the counts.
void compareWithTruth(Utils::DataView& view, const std::vector<RecognizedFile>& found, const std::vector<TrueFile>& truth)
{
    std::map<uint64_t, std::vector<const RecognizedFile*>> byBegin;
    for (const RecognizedFile& file : found)
        byBegin[file.FLayout.beginPos()].push_back(&file);
    size_t exact = 0;
    size_t fragmented = 0;
    size_t fragmentedExact = 0;
    for (const TrueFile& file : truth) {
        const std::vector<uint8_t> wanted = bytesOf(view, file.Extents);
        std::string outcome = "missed: nothing found at its first byte";
        bool isExact = false;
        const auto at = byBegin.find(file.Extents.front().begin());
        if (at != byBegin.end()) {
            for (const RecognizedFile* candidate : at->second) {
                const std::vector<Utils::Extent> extents(candidate->FLayout.begin(), candidate->FLayout.end());
                if (extents == file.Extents || bytesOf(view, extents) == wanted) {
                    isExact = true;
                    outcome = candidate->FContentType ? "exact (carved)" : "exact (assembled)";
                    break;
                }
            }
            if (!isExact) {
                const RecognizedFile& first = *at->second.front();
                char text[160];
                std::snprintf(text, sizeof text, "wrong: %s, %" PRIu64 " bytes in %zu extents",
                    first.FContentType ? "carved" : "assembled", first.FLayout.sum(), first.FLayout.size());
                outcome = text;
                for (const Utils::Extent& extent : first.FLayout) {
                    std::snprintf(
                        text, sizeof text, " %" PRIu64 "+%" PRIu64, extent.begin(), extent.length());
                    outcome += text;
                }
            }
        }
        exact += isExact ? 1 : 0;
        if (file.Pieces > 1) {
            ++fragmented;
            fragmentedExact += isExact ? 1 : 0;
        }
        std::string pieces;
        for (const Utils::Extent& extent : file.Extents) {
            char text[64];
            std::snprintf(text, sizeof text, "%s%" PRIu64 "+%" PRIu64, pieces.empty() ? "" : ",", extent.begin(),
                extent.length());
            pieces += text;
        }
        std::printf("%-28s %10" PRIu64 " %u piece%s%s %-45s %s\n", file.Name.c_str(), file.Size, file.Pieces,
            file.Pieces > 1 ? "s" : " ", file.Backward ? " backward" : "", outcome.c_str(), pieces.c_str());
    }
    std::printf("exact: %zu of %zu files, %zu of %zu fragmented ones\n", exact, truth.size(), fragmentedExact, fragmented);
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

/// Writes the file's extents in order; a name of our own, never one read from the data. False,
/// with the reason, when it cannot.
bool writeFile(Utils::DataView& view, const RecognizedFile& file, const std::string& folder, uint32_t sameStart)
{
    char name[80];
    const FileInf::FileTypeDefinition& type = FileInf::fileTypeDefinition(file.FFileType);
    // Files that start at one offset (a carve beside an assembly, the placements of one file)
    // are told apart by a count.
    char count[16] = "";
    if (sameStart > 1)
        std::snprintf(count, sizeof count, "-%u", sameStart);
    std::snprintf(name, sizeof name, "%016" PRIX64 "%s_%s.%s", file.FLayout.beginPos(), count, type.FName,
        type.FExtension);
    for (const Utils::Extent& extent : file.FLayout) {
        if (extent.end() > view.size()) {
            std::fprintf(stderr, "scan_bench: %s not written: its extent [%" PRIu64 ", %" PRIu64 ") runs past the image's end (%" PRIu64 ")\n",
                name, extent.begin(), extent.end(), view.size());
            return false;
        }
    }
    Files::File out(folder + "/" + name);
    if (!out.createNew(true)) {
        std::fprintf(
            stderr, "scan_bench: %s not written: cannot create it in %s (error %u)\n", name, folder.c_str(), out.lastError());
        return false;
    }
    const uint32_t span = view.maxSpan();
    for (const Utils::Extent& extent : file.FLayout) {
        for (uint64_t at = extent.begin(); at < extent.end();) {
            const auto length = uint32_t(std::min<uint64_t>(extent.end() - at, span));
            const uint8_t* bytes = view.data(at, length);
            if (!bytes) {
                std::fprintf(stderr, "scan_bench: %s not complete: the image cannot be read at %" PRIu64 "\n", name, at);
                (void)out.close();
                return false;
            }
            if (out.write(bytes, length) != length) {
                std::fprintf(stderr, "scan_bench: %s not complete: writing failed (error %u)\n", name, out.lastError());
                (void)out.close();
                return false;
            }
            at += length;
        }
    }
    if (!out.close()) {
        std::fprintf(stderr, "scan_bench: %s not complete: closing failed (error %u)\n", name, out.lastError());
        return false;
    }
    return true;
}

/// One scan of the image through a fresh read cache.
struct ScanRun {
    std::vector<RecognizedFile> Files;
    size_t Assembled = 0;
    double Seconds = 0;
    double CpuSeconds = 0;
    double ScanThreadSeconds = 0;
    uint64_t Bytes = 0;
    uint64_t BytesRead = 0;
    uint64_t Blocks = 0;
};

bool runScan(Files::File& image, bool reassemble, uint32_t threads, ScanRun& run,
    std::shared_ptr<DeviceUtils::BlockReaderCacheNew>& cacheOut)
{
    // The scan and the reassembly share one read cache, as in the recovery engine: what one
    // of them reads ahead, the other finds there.
    auto counted = std::make_shared<CountingBlockReader>(std::make_unique<Utils::RandomAccessStreamBlockReader>(
        image, Utils::RandomAccessStreamDataView::BlockSize, CacheChunkSize / Utils::RandomAccessStreamDataView::BlockSize, 0, 0));
    std::shared_ptr<DeviceUtils::BlockReaderCacheNew> cache;
    if (DeviceUtils::BlockReaderCacheNew::create(counted, CacheChunkSize, cache) != ErrorCodes::resOK)
        return false;
    cache->setMemoryLimit(CacheMemoryLimit);
    cache->setReadAheadChunks(uint32_t(CacheReadAhead / CacheChunkSize));
    DeviceUtils::BlockReaderCacheViewNew view(cache.get());
    ContentAnalyzer analyzer;
    for (uint32_t i = 0; i < analyzer.contentTypeCount(); ++i)
        analyzer.contentType(i)->setEnabled(true);
    if (analyzer.setOverlapping(true) != ErrorCodes::resOK)
        return false;
    if (reassemble) {
        DefragReassembly::registerReassembly();
        if (analyzer.setDefragmentation(true) != ErrorCodes::resOK)
            return false;
        ReassemblyOptions options;
        options.FThreads = threads;
        options.FNewView = [&cache] { return std::make_unique<DeviceUtils::BlockReaderCacheViewNew>(cache.get()); };
        options.FGapSearchReach = GapSearchReach;
        options.FAssemblyAhead = AssemblyAhead;
        options.FHandOffLag = HandOffLag;
        if (analyzer.setReassemblyOptions(options) != ErrorCodes::resOK)
            return false;
    }

    run.Blocks = view.blockCount();
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    const double scanThreadStart = threadSeconds();
    ErrorCodes::EResult result = analyzer.begin(view, run.Blocks, 0, 1);
    if (result != ErrorCodes::resOK) {
        std::fprintf(stderr, "scan_bench: the scan does not start (result %d)\n", int(result));
        return false;
    }
    RecognizedFile file;
    while (!analyzer.isFinished()) {
        result = analyzer.scanStep();
        if (result != ErrorCodes::resOK)
            break;
        while (analyzer.popResult(file)) {
            // Assembled files have no content type of the scan's own.
            run.Assembled += file.FContentType == nullptr ? 1 : 0;
            run.Files.push_back(file);
        }
    }
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.CpuSeconds = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    run.ScanThreadSeconds = threadSeconds() - scanThreadStart;
    (void)analyzer.end();
    cache->flushReports();
    if (result != ErrorCodes::resOK) {
        std::fprintf(stderr, "scan_bench: the scan failed at %" PRIu64 " (result %d)\n", analyzer.currentPosition(),
            int(result));
        return false;
    }
    run.Bytes = run.Blocks * view.blockSize();
    run.BytesRead = counted->bytesRead();
    std::printf("%s: scanned %" PRIu64
                " bytes in %.3f s (%.3f s of processor time on the scan's thread, %.3f s on all, reading "
                "included): %.1f MB/s, %.0f positions/s, %" PRIu64
                " bytes read from the image (%.2f times its size), %zu files found: %zu recognized, %zu assembled\n",
        reassemble ? "with reassembly" : "without reassembly", run.Bytes, run.Seconds, run.ScanThreadSeconds,
        run.CpuSeconds, double(run.Bytes) / 1e6 / run.Seconds, double(run.Blocks) / run.Seconds, run.BytesRead,
        double(run.BytesRead) / double(std::max<uint64_t>(run.Bytes, 1)), run.Files.size(),
        run.Files.size() - run.Assembled, run.Assembled);
    cacheOut = cache;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            std::fputs(UsageText, stdout);
            return 0;
        }
    }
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
    const bool baseline = reassemble && argc > 1 && std::string(argv[1]) == "--baseline";
    if (baseline) {
        --argc;
        ++argv;
    }
    std::string manifest;
    if (argc > 2 && std::string(argv[1]) == "--truth") {
        manifest = argv[2];
        argc -= 2;
        argv += 2;
    }
    // An option out of place or unknown is no image's name.
    if (argc < 2 || argc > 3 || argv[1][0] == '-' || (argc == 3 && argv[2][0] == '-'))
        return usage();
    const std::string folder = argc == 3 ? argv[2] : std::string();
    std::error_code folderError;
    if (!folder.empty() && std::filesystem::exists(folder, folderError) && !Files::isDirectory(folder)) {
        std::fprintf(stderr, "scan_bench: %s is no folder\n", folder.c_str());
        return 1;
    }
    std::vector<TrueFile> truth;
    if (!manifest.empty()) {
        truth = readManifest(manifest);
        if (truth.empty()) {
            std::fprintf(stderr, "scan_bench: no files listed in %s\n", manifest.c_str());
            return 1;
        }
    }
    // Lines that no sink keeps are not built, so without -v the scan builds none.
    Log::setRootDispatcher(verbose ? std::make_shared<Log::LogDispatcherDebugString>(chatty ? Log::lvInfo : Log::lvWarning) : nullptr);

    Files::File image(argv[1]);
    if (!image.open(false)) {
        std::fprintf(stderr, "scan_bench: cannot open %s (error %u)\n", argv[1], image.lastError());
        return 1;
    }
    // A folder not there yet is made with its parents, as kn_recover makes its FOLDER; only once
    // the image opens, so that a refused run leaves nothing behind.
    if (!folder.empty() && !Files::isDirectory(folder) && !std::filesystem::create_directories(folder, folderError)) {
        std::fprintf(stderr, "scan_bench: cannot make the folder %s: %s\n", folder.c_str(), folderError.message().c_str());
        return 1;
    }
    std::shared_ptr<DeviceUtils::BlockReaderCacheNew> cache;
    ScanRun plain;
    if (baseline && !runScan(image, false, 0, plain, cache))
        return 1;
    ScanRun run;
    if (!runScan(image, reassemble, threads, run, cache))
        return 1;
    if (baseline)
        std::printf("rate with reassembly: %.0f%% of the rate without it (%.1f against %.1f MB/s)\n",
            100.0 * plain.Seconds / run.Seconds, double(run.Bytes) / 1e6 / run.Seconds,
            double(plain.Bytes) / 1e6 / plain.Seconds);

    DeviceUtils::BlockReaderCacheViewNew view(cache.get());
    if (!truth.empty())
        compareWithTruth(view, run.Files, truth);
    if (!folder.empty()) {
        size_t written = 0;
        std::map<uint64_t, uint32_t> starts;
        for (const RecognizedFile& found : run.Files)
            written += writeFile(view, found, folder, ++starts[found.FLayout.beginPos()]) ? 1 : 0;
        std::printf("wrote %zu of %zu files to %s\n", written, run.Files.size(), folder.c_str());
        if (written != run.Files.size())
            return 1;
    }
    return 0;
}
