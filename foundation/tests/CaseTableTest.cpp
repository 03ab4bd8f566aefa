// The generated case table: its shape, its telling rows, and that the generator still makes
// exactly the committed file from the system's Unicode data.
#include "foundation/src/Utils/CaseTable.h"

#include "foundation/src/Files/FileSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <utility>

using namespace Utils;

namespace {
// Scans from the start, so for a code point with several rows it gives the first of them. An
// absent code point gives CaseTableRows, the index of the closing zero row.
size_t firstRowOf(char32_t codePoint)
{
    for (size_t i = 0; i < CaseTableRows; ++i) {
        if (CaseTable[i].FCodePoint == codePoint)
            return i;
    }
    return CaseTableRows;
}

std::string readFile(const std::filesystem::path& path)
{
    // Binary mode keeps the bytes as they are for the exact comparison. A file that cannot be
    // opened reads as an empty string.
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}
} // namespace

TEST(CaseTableTest, CountsAndOrder)
{
    std::set<char32_t> codePoints;
    std::set<char32_t> folded;
    for (size_t i = 0; i < CaseTableRows; ++i) {
        // Zero is reserved for the closing row, so a zero inside the table would look like its
        // end.
        ASSERT_NE(CaseTable[i].FCodePoint, 0u) << "row " << i;
        codePoints.insert(CaseTable[i].FCodePoint);
        folded.insert(CaseTable[i].FFolded);
        if (i > 0) {
            // Equal neighbours are allowed because a code point may have more than one row, as
            // 0x0130 does; its rows stay adjacent.
            EXPECT_LE(CaseTable[i - 1].FCodePoint, CaseTable[i].FCodePoint) << "row " << i;
        }
    }
    // The array holds one row more than CaseTableRows counts, with zero in both fields.
    EXPECT_EQ(CaseTable[CaseTableRows].FCodePoint, 0u);
    EXPECT_EQ(CaseTable[CaseTableRows].FFolded, 0u);
    EXPECT_EQ(codePoints.size(), 1111u);
    EXPECT_EQ(folded.size(), 1024u);
}

TEST(CaseTableTest, TellingRows)
{
    using Pair = std::pair<char32_t, char32_t>;
    auto rowAt = [](size_t i) { return Pair(CaseTable[i].FCodePoint, CaseTable[i].FFolded); };
    EXPECT_EQ(rowAt(0), Pair(0x41, 0x61));
    EXPECT_EQ(rowAt(CaseTableRows - 1), Pair(0x10427, 0x1044F));

    struct Case {
        char32_t codePoint;
        std::vector<Pair> rows;
    };
    // Where a full folding has several code points, the row holds the last of them: 0x0149 folds
    // to 0x02BC 0x006E, and the table has 0x006E.
    const Case cases[] = {
        { 0x00B5, { { 0x00B5, 0x03BC } } }, { 0x00DF, { { 0x00DF, 0x0073 } } },
        { 0x0130, { { 0x0130, 0x0307 }, { 0x0130, 0x0069 } } }, // full, then Turkic
        { 0x0149, { { 0x0149, 0x006E } } }, { 0x0390, { { 0x0390, 0x0301 } } },
        { 0x1E9E, { { 0x1E9E, 0x0073 }, { 0x1E9E, 0x00DF } } }, // full, then simple
        { 0x1F88, { { 0x1F88, 0x03B9 }, { 0x1F88, 0x1F80 } } }, { 0x212A, { { 0x212A, 0x006B } } },
        { 0xFB00, { { 0xFB00, 0x0066 } } },
        { 0x0049, { { 0x0049, 0x0069 } } }, // a common row hides the Turkic one
    };
    for (const auto& item : cases) {
        const size_t first = firstRowOf(item.codePoint);
        // For an absent code point first equals CaseTableRows, so this stops the test before the
        // row accesses below run past the table.
        ASSERT_LT(first + item.rows.size(), CaseTableRows) << std::hex << uint32_t(item.codePoint);
        for (size_t i = 0; i < item.rows.size(); ++i)
            EXPECT_EQ(rowAt(first + i), item.rows[i]) << std::hex << uint32_t(item.codePoint);
        // The row after the listed ones must belong to another code point, which proves the list
        // complete. For 0x1E9E, rows first and first + 1 are compared and first + 2 must differ.
        EXPECT_NE(CaseTable[first + item.rows.size()].FCodePoint, item.codePoint)
            << std::hex << uint32_t(item.codePoint);
    }
    // Code points that Unicode assigned after 5.1 are absent.
    EXPECT_EQ(firstRowOf(0x13F8), CaseTableRows); // Cherokee small letters, 8.0
    EXPECT_EQ(firstRowOf(0x1C90), CaseTableRows); // Georgian Mtavruli, 11.0
}

TEST(CaseTableTest, GeneratorMakesTheCommittedFile)
{
    const std::filesystem::path unicode = "/usr/share/unicode";
    if (!std::filesystem::exists(unicode / "CaseFolding.txt")
        || !std::filesystem::exists(unicode / "DerivedAge.txt"))
        GTEST_SKIP() << "no Unicode data in " << unicode << " (Debian package unicode-data)";
    // The shell's own lookup returns a nonzero status when python3 is not on the path, and the
    // test is then skipped instead of failing.
    if (std::system("command -v python3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 not found";

    const std::filesystem::path root = TEST_SOURCE_ROOT;
    // A name of this run's own: several builds may run their tests at once.
    const std::filesystem::path output = Files::tempFileName("CaseTable%.cpp");
    ASSERT_FALSE(output.empty());
    std::ostringstream command;
    // The generator writes the table to standard output, which the shell sends to the temporary
    // file. The quotes keep a path with spaces in one argument.
    command << "python3 '" << (root / "foundation/scripts/make_case_table.py").string() << "' '"
            << unicode.string() << "' > '" << output.string() << "'";
    ASSERT_EQ(std::system(command.str().c_str()), 0) << command.str();
    // The text is taken into memory first, so the temporary file can go before the comparison,
    // whatever its outcome.
    const std::string generated = readFile(output);
    std::filesystem::remove(output);
    EXPECT_EQ(generated, readFile(root / "foundation/src/Utils/CaseTable.cpp"));
}
