// Throughput of the read path every parser and recognizer goes through: a file read as a
// stream view in maxSpan pieces, and searched through the accelerator for 16 header
// patterns, beside `cat file >/dev/null` on the same file. The file (1 GiB) is made once
// and read once before measuring, so the page cache is warm; KN_BENCH_FILE names another.
#include "foundation/src/Files/File.h"
#include "foundation/src/Utils/DataView.h"
#include "foundation/src/Utils/DataViewSearchDb.h"
#include "foundation/src/Utils/RandomAccessStreamDataView.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr uint64_t FileSize = 1ull << 30;

const std::vector<std::string>& headerPatterns()
{
    // The order matters at the end: fillRandom leaves the last pattern out and searchAll looks for
    // it as the absent one, so a new pattern goes before it. Patterns containing a zero byte need
    // the explicit length, as std::string would otherwise stop there and "II*\0" would lose its
    // fourth byte.
    static const std::vector<std::string> patterns = {
        std::string("\xFF\xD8\xFF\xE0", 4),
        "ftyp",
        "moov",
        "mdat",
        "RIFF",
        "OggS",
        std::string("PK\x03\x04", 4),
        "%PDF-",
        "ID3",
        "fLaC",
        "GIF89a",
        std::string("II*\0", 4),
        std::string("MM\0*", 4),
        "Rar!",
        std::string("\x1A\x45\xDF\xA3", 4),
        std::string("\x89PNG\r\n\x1A\n", 8),
    };
    return patterns;
}

/// Random bytes with every header planted now and then, the last (longest) one never.
void fillRandom(std::vector<uint8_t>& bytes, uint64_t& state)
{
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        // A xorshift step. The state must not be 0, which would map to itself and fill the block
        // with zeros. It is passed by reference, so the next block continues the sequence instead
        // of repeating this one.
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::memcpy(&bytes[i], &state, 8);
    }
    const auto& patterns = headerPatterns();
    // The bound i + 1 < size() stops before the last pattern, which is never copied in.
    for (size_t i = 0; i + 1 < patterns.size(); ++i)
        std::memcpy(&bytes[(state >> 8) % (bytes.size() - 16)], patterns[i].data(), patterns[i].size());
}

const std::string& benchFile()
{
    // The lambda runs once, on the first call. The benchmarks call benchFile before their
    // measuring loops, so making the file and warming the cache are not part of the measured time.
    static const std::string path = [] {
        const char* named = std::getenv("KN_BENCH_FILE");
        std::string file = named
            ? named
            : (std::filesystem::temp_directory_path() / "kn_dataview_bench_1GiB.bin").string();
        std::error_code error;
        // With the error code passed, file_size does not throw for a missing file but returns the
        // largest value, which differs from FileSize and leads to the file being written. The
        // fixed start state gives the same content each time.
        if (std::filesystem::file_size(file, error) != FileSize) {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            std::vector<uint8_t> block(1 << 20);
            uint64_t state = 0x9E3779B97F4A7C15ull;
            for (uint64_t written = 0; written < FileSize; written += block.size()) {
                fillRandom(block, state);
                out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
            }
        }
        // Warm the page cache.
        (void)std::system(("cat '" + file + "' >/dev/null").c_str());
        return file;
    }();
    return path;
}

/// A view straight over memory, for the accelerator's own speed without file reads.
class MemoryView : public Utils::DataView {
public:
    explicit MemoryView(const std::vector<uint8_t>& bytes)
        : FBytes(bytes)
    {
    }
    uint32_t blockSize() const override { return 512; }
    uint64_t blockCount() const override { return FBytes.size() / 512; }
    uint32_t maxSpan() const override { return 1u << 20; }
    const uint8_t* data(uint64_t offset, uint32_t length) override
    {
        // Compares the length with what is left instead of adding it to the offset, a sum that
        // could wrap around. With 1024 bytes, a request for 100 at offset 1000 exceeds the
        // remaining 24 and gives null.
        return offset < FBytes.size() && length <= FBytes.size() - offset ? FBytes.data() + offset : nullptr;
    }

private:
    // A reference, not a copy: the vector must outlive the view and must not be resized while the
    // view is in use. The benchmarks declare the vector first.
    const std::vector<uint8_t>& FBytes;
};

std::shared_ptr<Utils::DataViewSearchDb> makeSearchDb()
{
    auto db = std::make_shared<Utils::DataViewSearchDb>();
    for (const std::string& pattern : headerPatterns())
        (void)db->registerPattern(pattern.data(), uint32_t(pattern.size()));
    return db;
}

/// Every chunk searched for all patterns: the last pattern does not occur.
void searchAll(Utils::DataView& view, benchmark::State& state)
{
    const std::string& absent = headerPatterns().back();
    // A new database for each call, so no result is carried over from the previous iteration.
    // Registering the patterns is thereby part of the measured time.
    view.setSearchDb(makeSearchDb());
    // An absent pattern forces the search through the whole view. A hit would end it early and
    // make the reported throughput too high, so it is treated as an error.
    if (view.find(absent.data(), uint32_t(absent.size()), 0, view.size()) != Utils::DataView::NotFound)
        state.SkipWithError("the absent pattern was found");
    view.setSearchDb(nullptr);
}

void BM_CatToDevNull(benchmark::State& state)
{
    const std::string command = "cat '" + benchFile() + "' >/dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("cat failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * FileSize));
}
// Real time is needed because the work is done in a child process, whose CPU time is not that of
// the benchmark's own thread.
BENCHMARK(BM_CatToDevNull)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StreamViewInSpans(benchmark::State& state)
{
    Files::File file(benchFile());
    if (!file.open(false)) {
        state.SkipWithError("cannot open the file");
        return;
    }
    for (auto _ : state) {
        // The view is created inside the loop, so each iteration starts without anything the
        // previous view may have held.
        Utils::RandomAccessStreamDataView view(&file);
        const uint64_t size = view.size();
        for (uint64_t at = 0; at < size; at += view.maxSpan()) {
            // The last piece is cut to what remains, since a request past the end of the view
            // could not be served in full.
            const uint8_t* bytes = view.data(at, uint32_t(std::min<uint64_t>(view.maxSpan(), size - at)));
            if (!bytes) {
                state.SkipWithError("read failed");
                break;
            }
            benchmark::DoNotOptimize(bytes);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * FileSize));
}
BENCHMARK(BM_StreamViewInSpans)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SearchDbOverStreamView(benchmark::State& state)
{
    Files::File file(benchFile());
    if (!file.open(false)) {
        state.SkipWithError("cannot open the file");
        return;
    }
    for (auto _ : state) {
        Utils::RandomAccessStreamDataView view(&file);
        searchAll(view, state);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * FileSize));
}
BENCHMARK(BM_SearchDbOverStreamView)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SearchDbInMemory(benchmark::State& state)
{
    std::vector<uint8_t> bytes(256u << 20);
    uint64_t seed = 12345;
    // The 256 MiB are filled from 1 MiB blocks, with the seed running on from block to block so
    // that they differ.
    for (size_t at = 0; at < bytes.size(); at += 1 << 20) {
        std::vector<uint8_t> block(1 << 20);
        fillRandom(block, seed);
        std::memcpy(&bytes[at], block.data(), block.size());
    }
    MemoryView view(bytes);
    for (auto _ : state)
        searchAll(view, state);
    state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
}
BENCHMARK(BM_SearchDbInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindLinearInMemory(benchmark::State& state)
{
    std::vector<uint8_t> bytes(256u << 20);
    uint64_t seed = 54321;
    for (size_t at = 0; at < bytes.size(); at += 1 << 20) {
        std::vector<uint8_t> block(1 << 20);
        fillRandom(block, seed);
        std::memcpy(&bytes[at], block.data(), block.size());
    }
    MemoryView view(bytes);
    const std::string& absent = headerPatterns().back();
    // Searches for the one absent pattern without a database, over data of the same size and
    // making as BM_SearchDbInMemory, which handles all 16 patterns. The two results can be set
    // side by side.
    for (auto _ : state)
        benchmark::DoNotOptimize(view.findLinear(absent.data(), uint32_t(absent.size()), 0, view.size()));
    state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
}
BENCHMARK(BM_FindLinearInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
