// QuickTime reassembly speed: assembleFile over a whole video and over the same video split by
// foreign blocks, each in an image file read through a file view (the page cache after the first round). Prints
// MB/s of the video's bytes and the bytes requested from the view.
//
//     quicktime_assembly_bench VIDEO.mp4 [WORK_FOLDER]
//
// defragmenter/bench/run_quicktime_bench.sh makes a video of 200 MB or more with ffmpeg first.
#include "defragmenter/src/Defragmenter/QuickTime/Impl/DefragContentAnalyzerQuickTime.h"

#include "foundation/src/Files/File.h"
#include "foundation/src/Log/Level.h"
#include "foundation/src/Utils/ExtentSet.h"
#include "foundation/src/Utils/RandomAccessStreamDataView.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace ContentRecognition;

namespace {

// Passes every request to the file view and counts the bytes asked for.
class CountingView : public Utils::DataView {
public:
    explicit CountingView(Utils::DataView& inner)
        : FInner(inner)
    {
    }
    uint32_t blockSize() const override { return FInner.blockSize(); }
    uint64_t blockCount() const override { return FInner.blockCount(); }
    uint32_t maxSpan() const override { return FInner.maxSpan(); }
    uint64_t spanStart(uint64_t offset) const override { return FInner.spanStart(offset); }
    const uint8_t* data(uint64_t offset, uint32_t length) override
    {
        FRequested += length;
        return FInner.data(offset, length);
    }
    uint64_t requested() const { return FRequested; }

private:
    Utils::DataView& FInner;
    uint64_t FRequested = 0;
};

std::vector<char> foreign(size_t count, uint32_t seed)
{
    std::vector<char> bytes(count);
    uint32_t state = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = char(state >> 24);
    }
    return bytes;
}

// The video at 1 MiB, with 64 KiB of foreign data after every pieceLength bytes of it (after all
// of it when pieceLength is 0); an analyzer reads the header behind the last atom, so foreign
// data always follows.
bool writeImage(const std::string& video, const std::string& image, size_t pieceLength, uint64_t& pieces)
{
    std::ifstream in(video, std::ios::binary);
    std::ofstream out(image, std::ios::binary | std::ios::trunc);
    if (!in || !out)
        return false;
    uint32_t seed = 1;
    const auto before = foreign(1 << 20, seed++);
    out.write(before.data(), std::streamsize(before.size()));
    std::vector<char> piece(pieceLength != 0 ? pieceLength : 64 << 20);
    pieces = 0;
    while (in.read(piece.data(), std::streamsize(piece.size())) || in.gcount() > 0) {
        out.write(piece.data(), in.gcount());
        if (pieceLength != 0 || in.peek() == EOF) {
            const auto gap = foreign(65536, seed++);
            out.write(gap.data(), std::streamsize(gap.size()));
            ++pieces;
        }
    }
    return bool(out);
}

struct Round {
    EAssembleResult result = arFailed;
    double seconds = 0;
    uint64_t requested = 0;
    uint64_t fileBytes = 0;
};

Round assemble(const std::string& path, uint64_t position)
{
    Round round;
    Files::File file(path);
    if (!file.open(false))
        return round;
    Utils::RandomAccessStreamDataView view(&file);
    CountingView counting(view);
    const auto start = std::chrono::steady_clock::now();
    QuickTime::DefragContentAnalyzerQuickTime analyzer(counting, position, 0x2000000000);
    round.result = analyzer.assembleFile();
    round.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    round.requested = counting.requested();
    round.fileBytes = analyzer.layout().logicalLength();
    return round;
}

void report(const char* name, const std::string& path, uint64_t position)
{
    Round best;
    for (int i = 0; i < 3; ++i) {
        const Round round = assemble(path, position);
        if (i == 0 || round.seconds < best.seconds)
            best = round;
    }
    const char* results[] = { "exact", "inexact", "failed" };
    std::printf("%-11s %-8s file %.1f MB in %.3f s: %.0f MB/s; requested %.1f MB (%.3f x file)\n", name,
        results[best.result], best.fileBytes / 1e6, best.seconds, best.fileBytes / 1e6 / best.seconds,
        best.requested / 1e6, best.fileBytes ? double(best.requested) / double(best.fileBytes) : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s VIDEO.mp4 [WORK_FOLDER]\n", argv[0]);
        return 2;
    }
    // Only warnings and errors are built, as in a scan with the default log settings.
    Log::minimumLevel = Log::lvWarning;
    const std::string video = argv[1];
    const std::string folder = argc > 2 ? argv[2] : "/tmp";
    const std::string whole = folder + "/quicktime_bench_contiguous.img";
    const std::string image = folder + "/quicktime_bench_fragmented.img";
    uint64_t pieces = 0;
    if (!writeImage(video, whole, 0, pieces) || !writeImage(video, image, 4 << 20, pieces)) {
        std::fprintf(stderr, "cannot write the images into %s\n", folder.c_str());
        return 1;
    }
    report("contiguous", whole, 1 << 20);
    report("fragmented", image, 1 << 20);
    std::printf("(fragmented: %llu pieces of 4 MiB between blocks of 64 KiB)\n", (unsigned long long)pieces);
    return 0;
}
