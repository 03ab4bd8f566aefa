// DataView::find, linear and through the search accelerator, against python3's
// bytes.find on random data with patterns planted across span and chunk borders.
#include "foundation/src/Utils/DataViewSearchDb.h"
#include "foundation/src/Utils/SubsetDataView.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

using TestViews::MemoryDataView;
using Utils::DataView;

namespace {

using Pattern = std::vector<uint8_t>;

// Gives two digits per byte, high half first, the form bytes.fromhex reads: 0xFF 0xD8 becomes
// ffd8.
std::string hex(const Pattern& pattern)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : pattern) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

/// Every offset of every pattern in the file, by python3; false when python3 is missing.
bool referenceOffsets(const std::string& path, const std::vector<Pattern>& patterns,
    std::vector<std::vector<uint64_t>>& offsets)
{
    // The script stands in single quotes for the shell, so it uses double quotes inside. It prints
    // one line per pattern, the count and then the offsets. Searching on from i + 1 includes
    // overlapping matches: three zeros occur twice in a run of four.
    std::string command = "python3 -c '"
                          "import sys\n"
                          "data = open(sys.argv[1], \"rb\").read()\n"
                          "for h in sys.argv[2:]:\n"
                          "    p = bytes.fromhex(h); i = data.find(p); found = []\n"
                          "    while i >= 0:\n"
                          "        found.append(i); i = data.find(p, i + 1)\n"
                          "    print(len(found), *found)\n"
                          "' "
        + path;
    for (const Pattern& pattern : patterns)
        command += " " + hex(pattern);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    std::string output;
    char buffer[65536];
    size_t count;
    // The pipe is emptied before pclose waits for the child, which could otherwise block on a full
    // pipe.
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, count);
    // A nonzero status covers both a shell that finds no python3 and a script that fails.
    if (pclose(pipe) != 0)
        return false;
    std::istringstream in(output);
    offsets.assign(patterns.size(), {});
    for (auto& list : offsets) {
        size_t n = 0;
        if (!(in >> n))
            return false;
        list.resize(n);
        for (uint64_t& offset : list)
            in >> offset;
    }
    // A failed extraction leaves the stream in a failed state, so output that breaks off inside a
    // list gives false here.
    return bool(in);
}

/// All matches of the pattern in [from, size) by repeated find.
std::vector<uint64_t> allMatches(DataView& view, const Pattern& pattern, uint64_t from)
{
    // Each search starts one byte after the last match, as in the script, so overlapping matches
    // are listed in both.
    std::vector<uint64_t> found;
    for (uint64_t at = view.find(pattern.data(), uint32_t(pattern.size()), from, view.size());
         at != DataView::NotFound;
         at = view.find(pattern.data(), uint32_t(pattern.size()), at + 1, view.size()))
        found.push_back(at);
    return found;
}

class ReferenceSearch : public testing::Test {
protected:
    // 3153505 bytes, not a multiple of 64 KiB, so the data ends in a partial span and a partial
    // chunk.
    static constexpr uint64_t Size = 3 * 1048576 + 7777;

    void SetUp() override
    {
        // The fixed seed gives the same bytes in each run.
        std::mt19937 random(77);
        FBytes.resize(Size);
        // Few distinct values, so that short patterns also occur by chance.
        for (uint8_t& b : FBytes)
            b = uint8_t("ABCD\xFF\xD8\x00"[random() % 7]);
        // The first three patterns are prefixes of one another, so they match at the same places.
        // Those with letters outside the random set, such as 'q', occur just where they are
        // planted.
        FPatterns = {
            { 'A', 'B', 'C' },
            { 'A', 'B', 'C', 'D' },
            { 'A', 'B', 'C', 'D', 'A', 'B', 'C' },
            { 0xFF, 0xD8, 0xFF },
            { 0, 0, 0 },
            { 'D', 0, 'D', 0 },
            { 'f', 't', 'y', 'p', 'i', 's', 'o', 'm' },
            { 'Q', 'Z' },
            { 'q' },
            { 'm', 'o', 'o', 'v' },
        };
        // Planted around the borders of 64 KiB spans and 512 KiB chunks, and at the end.
        std::vector<uint64_t> borders;
        for (uint64_t b = 65536; b < Size; b += 65536)
            borders.push_back(b);
        borders.push_back(Size);
        // The pattern changes with each border and the distance before it after ten borders. For
        // the eight-byte pattern, k = 6 puts one byte before the border, k = 16 seven, k = 26 four
        // and k = 36 all eight. At the end of the data the whole pattern goes before the border,
        // as the copy would otherwise run past FBytes.
        for (size_t k = 0; k < borders.size(); ++k) {
            const Pattern& p = FPatterns[k % FPatterns.size()];
            const uint64_t choices[] = { 1, p.size() - 1, p.size() / 2, p.size() };
            const uint64_t back = borders[k] == Size ? p.size() : choices[k / FPatterns.size() % 4];
            std::copy(p.begin(), p.end(), FBytes.begin() + ptrdiff_t(borders[k] - back));
        }
        // Unique, as other test programs may run at the same time.
        FPath = (std::filesystem::path(testing::TempDir())
            / ("kn_reference_search_" + std::to_string(std::random_device()()) + ".bin"))
                    .string();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before python3 opens it.
        std::ofstream(FPath, std::ios::binary).write(reinterpret_cast<const char*>(FBytes.data()), Size);
        if (!referenceOffsets(FPath, FPatterns, FExpected))
            GTEST_SKIP() << "python3 is not available";
    }

    void TearDown() override { std::filesystem::remove(FPath); }

    /// Compares every match, and first matches in random windows, with the reference.
    void check(DataView& view, uint64_t shift)
    {
        std::mt19937 random(5);
        for (size_t i = 0; i < FPatterns.size(); ++i) {
            SCOPED_TRACE(hex(FPatterns[i]));
            const Pattern& p = FPatterns[i];
            std::vector<uint64_t> expected;
            // Reference offsets count from the start of the data, those of the view from shift.
            // With a shift of 1001, a match at 1000 is dropped and one at 1001 becomes 0. Nothing
            // is dropped at the far end, so the view must reach the end of the data.
            for (uint64_t at : FExpected[i]) {
                if (at >= shift)
                    expected.push_back(at - shift);
            }
            ASSERT_EQ(allMatches(view, p, 0), expected);
            for (int round = 0; round < 60; ++round) {
                const uint64_t from = random() % view.size();
                // May lie past the end of the view, which find must treat as the end, and may
                // equal from, which leaves nothing to find.
                const uint64_t to = from + random() % 1500000;
                uint64_t want = DataView::NotFound;
                const auto first = std::lower_bound(expected.begin(), expected.end(), from);
                // A match counts when it ends within the window, not when it merely starts there.
                // Testing the first candidate is enough: the offsets ascend and the length is
                // fixed, so if it does not fit, no later one does.
                if (first != expected.end() && *first + p.size() <= std::min(to, view.size()))
                    want = *first;
                ASSERT_EQ(view.find(p.data(), uint32_t(p.size()), from, to), want) << from << " " << to;
            }
        }
    }

    std::vector<uint8_t> FBytes;
    std::vector<Pattern> FPatterns;
    // Entry i holds the ascending offsets of FPatterns[i]; the binary search in check relies on
    // that order.
    std::vector<std::vector<uint64_t>> FExpected;
    std::string FPath;
};

} // namespace

TEST_F(ReferenceSearch, LinearSearchOverSmallSpans)
{
    // Spans end at the multiples of 65536 where the patterns were planted, so many matches lie
    // across two spans.
    MemoryDataView view(FBytes, 1, 65536);
    view.setStrictSpans(true);
    check(view, 0);
}

TEST_F(ReferenceSearch, WindowOnAViewWithFirstSpanBeforeZero)
{
    // Spans begin 300 bytes before the multiples, so the first border is at 65236 in the parent
    // and at 64235 in the window.
    MemoryDataView parent(FBytes, 1, 65536, 300);
    parent.setStrictSpans(true);
    Utils::SubsetDataView window(&parent, 1001, Size);
    check(window, 1001);
}

TEST_F(ReferenceSearch, AcceleratorOverLargeSpans)
{
    // A span of 1 MiB covers two chunks: the border at 524288 falls inside a span, the one at
    // 1048576 between two.
    MemoryDataView view(FBytes, 1, 1u << 20);
    auto db = std::make_shared<Utils::DataViewSearchDb>();
    for (const Pattern& p : FPatterns)
        (void)db->registerPattern(p.data(), uint32_t(p.size()));
    view.setSearchDb(db);
    check(view, 0);
}

TEST_F(ReferenceSearch, AcceleratorOverSpansOfOneChunkThroughAWindow)
{
    MemoryDataView parent(FBytes, 1, 524288);
    parent.setStrictSpans(true);
    auto db = std::make_shared<Utils::DataViewSearchDb>();
    for (const Pattern& p : FPatterns)
        (void)db->registerPattern(p.data(), uint32_t(p.size()));
    // The accelerator belongs to the parent while find is called on the window, so offsets have to
    // be translated both ways. The chunk border at 524288 is at 454288 in the window.
    parent.setSearchDb(db);
    Utils::SubsetDataView window(&parent, 70000, Size);
    check(window, 70000);
}
