// jpeg_assembly_bench: how fast the JPEG reassembly analyzer walks photos, and what the gap
// search costs where no gap can be found.
//
//     jpeg_assembly_bench [--no-plain] [--runs N] PHOTO.jpg...   (make_bench_photos.sh writes a set)
//
// For every photo: MB/s of JPEG data through assembleFile, with the look-ahead decoder and with
// the plain one. Then the first photo with everything after its middle (rounded to the defrag
// block) overwritten by 64 MiB of random data: the bytes the failing search requests from the
// view, and its time. Times are CPU seconds of the running thread.
#include "defragmenter/src/Defragmenter/DefragBlockSize.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/DefragContentAnalyzerJpeg.h"
#include "foundation/src/Log/Level.h"
#include "foundation/src/Log/RootDispatcher.h"

#include <ctime>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

/// CPU seconds of this thread: on a shared machine the figure of one core, not of the share the
/// scheduler gave it.
double cpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

/// A view over bytes that counts what is requested of it.
class CountingView : public Utils::DataView {
public:
    explicit CountingView(const Bytes& bytes)
        : FBytes(bytes)
    {
    }
    uint32_t blockSize() const override { return 512; }
    uint64_t blockCount() const override { return FBytes.size() / 512; }
    uint32_t maxSpan() const override { return 1u << 20; }
    const uint8_t* data(uint64_t offset, uint32_t length) override
    {
        ++FRequests;
        FRequested += length;
        if (offset > FBytes.size() || length > FBytes.size() - offset)
            return nullptr;
        return FBytes.data() + offset;
    }

    uint64_t FRequests = 0;
    uint64_t FRequested = 0;

private:
    const Bytes& FBytes;
};

Bytes readFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// The photo followed by random bytes up to a whole number of 512-byte blocks and one more
/// defrag block.
Bytes image(const Bytes& photo, uint64_t tail)
{
    Bytes out = photo;
    std::mt19937 random(7);
    const uint64_t size = (out.size() + tail + 511) / 512 * 512;
    while (out.size() < size)
        out.push_back(uint8_t(random()));
    return out;
}

constexpr uint64_t MaxFileSize = uint64_t(1) << 30;
// 0: as many runs as take a CPU second; else this many (instruction counts under callgrind)
uint64_t fixedRuns = 0;

double throughput(const Bytes& bytes, uint64_t photoSize, bool lookahead, bool& exact)
{
    CountingView view(bytes);
    uint64_t runs = 0;
    const double start = cpuSeconds();
    double seconds = 0;
    do {
        ContentRecognition::Jpeg::DefragContentAnalyzerJpeg analyzer(view, 0, MaxFileSize);
        analyzer.setLookahead(lookahead);
        exact = analyzer.assembleFile() == ContentRecognition::arExact;
        ++runs;
        seconds = cpuSeconds() - start;
    } while (fixedRuns != 0 ? runs < fixedRuns : seconds < 1.0);
    return double(photoSize) * double(runs) / seconds / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PHOTO.jpg...\n", argv[0]);
        return 2;
    }
    // --no-plain: only the look-ahead decoder (for profiling)
    bool plainToo = true;
    if (argc > 1 && std::string(argv[1]) == "--no-plain") {
        plainToo = false;
        ++argv;
        --argc;
    }
    if (argc > 2 && std::string(argv[1]) == "--runs") {
        fixedRuns = std::stoull(argv[2]);
        argv += 2;
        argc -= 2;
    }
    Log::setRootDispatcher({});
    Log::minimumLevel = Log::lvWarning; // the analyzer's info lines are not built
    std::vector<Bytes> photos;
    uint64_t total = 0;
    double fastSeconds = 0;
    double plainSeconds = 0;
    std::printf("%-40s %10s %12s %12s\n", "photo", "bytes", "MB/s", "plain MB/s");
    for (int i = 1; i < argc; ++i) {
        photos.push_back(readFile(argv[i]));
        const Bytes& photo = photos.back();
        const Bytes bytes = image(photo, ContentRecognition::defragBlockSize());
        bool exact = false;
        bool plainExact = false;
        const double fast = throughput(bytes, photo.size(), true, exact);
        const double plain = plainToo ? throughput(bytes, photo.size(), false, plainExact) : 1.0;
        plainExact = plainExact || !plainToo;
        std::printf("%-40s %10zu %12.1f %12.1f%s\n", argv[i], photo.size(), fast, plain,
            exact && plainExact ? "" : "  (not assembled)");
        total += photo.size();
        fastSeconds += double(photo.size()) / fast / 1e6;
        plainSeconds += double(photo.size()) / plain / 1e6;
    }
    std::printf("%-40s %10llu %12.1f %12.1f\n", "all photos", static_cast<unsigned long long>(total),
        double(total) / fastSeconds / 1e6, double(total) / plainSeconds / 1e6);

    // The gap search where no gap exists: the photo's second half overwritten.
    const Bytes& photo = photos.front();
    const uint64_t block = ContentRecognition::defragBlockSize();
    const uint64_t cut = photo.size() / 2 / block * block;
    Bytes overwritten(photo.begin(), photo.begin() + long(cut));
    const Bytes tail = image(Bytes(), 64ull << 20);
    overwritten.insert(overwritten.end(), tail.begin(), tail.end());
    CountingView view(overwritten);
    const double start = cpuSeconds();
    ContentRecognition::Jpeg::DefragContentAnalyzerJpeg analyzer(view, 0, MaxFileSize);
    const bool failed = analyzer.assembleFile() == ContentRecognition::arFailed;
    const double seconds = cpuSeconds() - start;
    std::printf("\noverwritten from %llu of %s, %llu bytes of view after the header:\n",
        static_cast<unsigned long long>(cut), argv[1], static_cast<unsigned long long>(overwritten.size()));
    std::printf("  %s, %llu bytes requested from the view in %llu requests, %.3f s\n", failed ? "failed" : "NOT FAILED",
        static_cast<unsigned long long>(view.FRequested), static_cast<unsigned long long>(view.FRequests), seconds);
    return 0;
}
