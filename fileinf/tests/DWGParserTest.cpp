// FileInf::DWGParser and FileInf::FileTypeDWG over drawings built from the published header
// layouts of each version (make_document_samples.py) and over R2000 layouts built field by field.
#include "fileinf/src/DWGParser.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/Identification.h"
#include "fileinf/tests/DocumentSamples.h"
#include "fileinf/tests/MemoryView.h"
#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace FileInf;
using namespace FileInfTest;

namespace {

class DWGSampleTest : public testing::TestWithParam<const char*> { };

// Each sample is parsed bare, with zeros after it and with junk after it. All three must give the
// size from the table, so the end has to come from the drawing's own structure and not from the
// length of the data.
TEST_P(DWGSampleTest, SizesEachVersion)
{
    const Bytes sample = readDocumentSample(GetParam());
    const auto expected = documentSampleValues(GetParam());
    for (const Bytes& bytes : { sample, sample + Bytes(2048, 0), sample + junkAfter(0x2B, 2048) }) {
        MemoryView view(bytes);
        DWGParser parser(view);
        EXPECT_EQ(parser.parse(pfFileSize), psComplete);
        EXPECT_EQ(parser.fileSize(), std::stoull(expected.at("size")));
        EXPECT_EQ(parser.version(), expected.at("version"));
        // The parser leaves the type unset even on success; ftDWG is expected only from
        // identification, as the next test checks.
        EXPECT_EQ(parser.fileType(), ftNone);
    }
}

TEST_P(DWGSampleTest, IdentifiesTheWorkFile)
{
    const Bytes sample = readDocumentSample(GetParam());
    const auto expected = documentSampleValues(GetParam());
    const std::unique_ptr<FileInfo> info = identifyBuffer(sample.data(), sample.size());
    EXPECT_EQ(info->fileType(), ftDWG);
    EXPECT_EQ(info->misc1(), expected.at("version"));
    EXPECT_EQ(info->estimatedFileSize(), std::stoull(expected.at("size")));
}

INSTANTIATE_TEST_SUITE_P(Samples, DWGSampleTest,
    testing::Values("dwg_r12.dwg", "dwg_r2000.dwg", "dwg_r2004.dwg", "dwg_r2007.dwg"), [](const auto& info) {
        // gtest allows only letters, digits and underscores in these names, so "dwg_r12.dwg"
        // becomes "dwgr12dwg". Names must still differ after the stripping.
        std::string name = info.param;
        std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
        return name;
    });

// The four sentinels are 16 bytes each, and the offsets in r2000() and the sizes in the layout
// cases count on that. They must stay above LayoutCases, whose initializers copy them: objects in
// one source file are initialized in the order of their definition.
const Bytes ImageStart = { 0x1F, 0x25, 0x6D, 0x07, 0xD4, 0x36, 0x28, 0x28, 0x9D, 0x57, 0xCA, 0x3F, 0x9D, 0x44, 0x10, 0x2B };
const Bytes ImageEnd = { 0xE0, 0xDA, 0x92, 0xF8, 0x2B, 0xC9, 0xD7, 0xD7, 0x62, 0xA8, 0x35, 0xC0, 0x62, 0xBB, 0xEF, 0xD4 };
const Bytes SecondStart = { 0xD4, 0x7B, 0x21, 0xCE, 0x28, 0x93, 0x9F, 0xBF, 0x53, 0x24, 0x40, 0x09, 0x12, 0x3C, 0xAA, 0x01 };
const Bytes SecondEnd = { 0x2B, 0x84, 0xDE, 0x31, 0xD7, 0x6C, 0x60, 0x40, 0xAC, 0xDB, 0xBF, 0xF6, 0xED, 0xC3, 0x55, 0xFE };

// Writes the value at the offset and first grows the buffer with zeros if it is too short. Writing
// at 0x954 into a buffer of 0x914 bytes therefore also fills the gap of 0x40 bytes.
void put(Bytes& bytes, size_t offset, const Bytes& value)
{
    if (bytes.size() < offset + value.size())
        bytes.resize(offset + value.size(), 0);
    std::copy(value.begin(), value.end(), bytes.begin() + offset);
}

Bytes le32(uint32_t value) { return { uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24) }; }

// "AC1015" with two sections (0x100 + 0x400, 0x600 + 0x200) and a preview of 0x40 bytes at
// 0x900, whose end sentinel lies at 0x954; the drawing ends at 0x964.
Bytes r2000(uint32_t records = 2)
{
    Bytes bytes(0x900, 0);
    put(bytes, 0, { 'A', 'C', '1', '0', '1', '5' });
    // The position of the preview, which must agree with the offset where ImageStart is put below.
    put(bytes, 0x0D, le32(0x900));
    // Only this count follows the parameter; two records are written whatever it says. That is how
    // the case with 17 records gets a count that is refused.
    put(bytes, 0x15, le32(records));
    // A record takes 9 bytes, a number and two 32-bit values for offset and size, so the second
    // one starts at 0x19 + 9 = 0x22.
    put(bytes, 0x19, Bytes { 0 } + le32(0x100) + le32(0x400));
    put(bytes, 0x22, Bytes { 1 } + le32(0x600) + le32(0x200));
    // The sentinel and the size field take 16 + 4 bytes and the data 0x40, which puts the end
    // sentinel at 0x900 + 0x54 = 0x954.
    put(bytes, 0x900, ImageStart + le32(0x40));
    put(bytes, 0x954, ImageEnd);
    return bytes;
}

// Takes its own copy of the bytes, so a case can change one field of a layout within a single
// expression.
Bytes with(Bytes bytes, size_t offset, const Bytes& value)
{
    put(bytes, offset, value);
    return bytes;
}

// The size counts only where the status is not psFailed; failing cases carry 0 there as a filler.
struct LayoutCase {
    const char* name;
    Bytes bytes;
    EParseStatus status;
    uint64_t size;
};

// Makes gtest print the case name in its messages instead of the whole byte buffer.
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

// clang-format off
const LayoutCase LayoutCases[] = {
    {"PreviewAfterTheSections", r2000() + Bytes(64, 0), psComplete, 0x964},
    {"SeventeenRecords", r2000(17) + Bytes(64, 0), psFailed, 0},
    {"NoStartSentinel", with(r2000(), 0x900, Bytes(16, 0)) + Bytes(64, 0), psFailed, 0},
    // The preview's end sentinel is missing: the end stays open.
    {"NoEndSentinel", with(r2000(), 0x954, Bytes(16, 0)) + Bytes(64, 0), psPartial, 0x954},
    // The second header after the preview ends with its end sentinel.
    {"SecondHeader", r2000() + SecondStart + Bytes(40, 7) + SecondEnd + Bytes(64, 0), psComplete, 0x964 + 16 + 40 + 16},
    // A second header without its end sentinel counts its start sentinel only.
    {"SecondHeaderWithoutEnd", r2000() + SecondStart + Bytes(100, 7), psComplete, 0x964 + 16},
    // A section beyond the preview: the preview is not followed.
    {"SectionAfterThePreview", with(r2000() + Bytes(0x200, 0), 0x22, Bytes { 1 } + le32(0xA00) + le32(0x100)), psComplete, 0xB00},
    {"R12", with(Bytes(0x40, 0), 0, Bytes { 'A', 'C', '1', '0', '0', '9' } + Bytes(30, 0) + le32(1000)), psComplete, 1186},
    {"R12TooShort", Bytes { 'A', 'C', '1', '0', '0', '9' } + Bytes(20, 0), psFailed, 0},
    {"R2007TooShort", Bytes { 'A', 'C', '1', '0', '2', '1' } + Bytes(0x100, 0), psFailed, 0},
};
// clang-format on

class DWGLayoutTest : public testing::TestWithParam<LayoutCase> { };

// The size may lie beyond the data at hand: the R12 case holds 0x40 bytes, has 1000 at offset 36
// and expects 1186.
TEST_P(DWGLayoutTest, FollowsTheSizeRule)
{
    const LayoutCase& c = GetParam();
    MemoryView view(c.bytes);
    DWGParser parser(view);
    EXPECT_EQ(parser.parse(pfFileSize), c.status);
    if (c.status != psFailed) {
        EXPECT_EQ(parser.fileSize(), c.size);
    }
}

// The case names become test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Layouts, DWGLayoutTest, testing::ValuesIn(LayoutCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DWGParserTest, OtherVersionsFailAndAreLogged)
{
    // The capture has to exist before parse() runs, or the message would not be among those it
    // returns.
    LogTest::LogCapture capture;
    const Bytes bytes = Bytes { 'A', 'C', '1', '0', '3', '2' } + Bytes(2000, 0);
    MemoryView view(bytes);
    DWGParser parser(view);
    EXPECT_EQ(parser.parse(pfFileSize), psFailed);
    // The version text is readable even though the parse failed.
    EXPECT_EQ(parser.version(), "AC1032");
    const auto messages = capture.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Unhandled version 'AC1032'"), messages.end());
    EXPECT_NE(identifyView(view, bytes.size())->fileType(), ftDWG);
}

// The end sentinel of the second header is not looked for beyond the caller's bound.
TEST(DWGParserTest, SecondHeaderSearchStopsAtTheBound)
{
    // The second header starts at 0x964 = 2404, so its end sentinel lies at 2404 + 16 + 5000 =
    // 7420, past the first bound of 6500. The search then finds nothing and only the 16 bytes of
    // the start sentinel are added.
    const Bytes bytes = r2000() + SecondStart + Bytes(5000, 7) + SecondEnd + Bytes(64, 0);
    MemoryView view(bytes);
    DWGParser parser(view);
    parser.setMaxFileSize(0x964 + 4096);
    EXPECT_EQ(parser.parse(pfFileSize), psComplete);
    EXPECT_EQ(parser.fileSize(), 0x964u + 16);
    // The same parser runs again with a bound that covers all the data, so the second parse must
    // replace the first result and not add to it.
    parser.setMaxFileSize(bytes.size());
    EXPECT_EQ(parser.parse(pfFileSize), psComplete);
    EXPECT_EQ(parser.fileSize(), 0x964u + 16 + 5000 + 16);
}

} // namespace
