// FileInf::QTKParser over QuickTake headers built field by field (no free tool writes them).
#include "fileinf/src/QTKParser.h"

#include "fileinf/tests/MemoryView.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace FileInf;
using Bytes = std::vector<uint8_t>;

using FileInfTest::MemoryView;

namespace {

// Both big-endian writers go through at(), so an offset beyond the vector throws std::out_of_range
// instead of writing past the buffer.
void putUInt16BE(Bytes& bytes, size_t at, uint16_t value)
{
    bytes.at(at) = uint8_t(value >> 8);
    bytes.at(at + 1) = uint8_t(value);
}

void putUInt32BE(Bytes& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.at(at + i) = uint8_t(value >> (24 - 8 * i));
}

struct Field {
    size_t offset;
    Bytes bytes;
};

/// A QuickTake file: signature at 0, model byte at 5, header length H at 8, picture size at
/// 544/546, the rest zero; length bytes beyond it as the case sets them.
Bytes quickTake(const char* signature, size_t size, const std::vector<Field>& fields)
{
    Bytes bytes(size, 0);
    std::memcpy(bytes.data(), signature, 4);
    // Patches are applied in list order, so a later one overwrites an earlier one. std::copy
    // checks no bounds, so each patch must end within size: QuickTake150ShortHeader just fits,
    // with one byte at offset 5 of 6.
    for (const Field& field : fields)
        std::copy(field.bytes.begin(), field.bytes.end(), bytes.begin() + field.offset);
    return bytes;
}

Bytes be16(uint16_t value)
{
    Bytes bytes(2);
    putUInt16BE(bytes, 0, value);
    return bytes;
}

Bytes be32(uint32_t value)
{
    Bytes bytes(4);
    putUInt32BE(bytes, 0, value);
    return bytes;
}

// In the cases the 32-bit length starts six bytes after the marker's first byte (marker at 560,
// length at 566), and the expected size is that length plus 700. This must be defined before
// Cases, which copies it during startup in order of definition.
const Bytes LengthMarker { 0x7F, 0xFF, 0x7F, 0xFF };

// The flags go straight to parse(). Cases with bit 4 set ask for the size and get psPartial when
// it cannot be found; those with 3 complete with size 0.
struct QuickTakeCase {
    const char* name;
    Bytes bytes;
    uint32_t flags;
    EParseStatus status;
    uint64_t fileSize;
    const char* model; // null: failed parse, not looked at
    uint32_t width, height;
};

void PrintTo(const QuickTakeCase& c, std::ostream* out) { *out << c.name; }

// With header length H at 8, the size is H plus the 32-bit value at H + 8 plus 12: H = 100 and
// 20000 at 108 give 20112, although the data ends at 1024, so the size comes from the fields
// alone. The whole marker must lie in its range: from 572 it takes bytes 572 to 575 and is found,
// from 573 it reaches 576 and the parse is only partial.
const QuickTakeCase Cases[] = {
    { "QuickTake150", quickTake("qktn", 1024, { { 5, { 0 } }, { 8, be32(100) }, { 108, be32(20000) } }), 7,
        psComplete, 100 + 20000 + 12, "QuickTake 150", 640, 480 },
    { "QuickTake200", quickTake("qktn", 1024, { { 5, { 1 } }, { 8, be32(100) }, { 108, be32(20000) } }), 7,
        psComplete, 100 + 20000 + 12, "QuickTake 200", 640, 480 },
    { "QuickTake100",
        quickTake(
            "qktk", 1024, { { 8, be32(600) }, { 544, be16(240) }, { 546, be16(320) }, { 608, be32(7) } }),
        7, psComplete, 600 + 7 + 12, "QuickTake 100", 320, 240 },
    { "SizeNotAsked", quickTake("qktk", 1024, { { 544, be16(480) }, { 546, be16(640) } }), 3, psComplete, 0,
        "QuickTake 100", 640, 480 },
    // Without a header length the size follows a marker between 560 and 576.
    { "LengthAfterMarker", quickTake("qktk", 1024, { { 560, LengthMarker }, { 566, be32(96000) } }), 7,
        psComplete, 96000 + 700, "QuickTake 100", 0, 0 },
    { "MarkerLastPlace", quickTake("qktn", 1024, { { 572, LengthMarker }, { 578, be32(5) } }), 4, psComplete,
        705, "QuickTake 150", 640, 480 },
    { "MarkerRunsPastRange", quickTake("qktn", 1024, { { 573, LengthMarker }, { 579, be32(5) } }), 4,
        psPartial, 0, "QuickTake 150", 640, 480 },
    { "MarkerBeforeRange", quickTake("qktn", 1024, { { 556, LengthMarker }, { 562, be32(5) } }), 4, psPartial,
        0, "QuickTake 150", 640, 480 },
    { "NoMarker", quickTake("qktk", 1024, {}), 7, psPartial, 0, "QuickTake 100", 0, 0 },
    // Header fields near 4 GiB add up without wrapping.
    { "LargeLengths", quickTake("qktn", 1024, { { 8, be32(0x100) }, { 0x108, be32(0xFFFFFFFF) } }), 7,
        psComplete, 0x100 + 0xFFFFFFFFull + 12, "QuickTake 150", 640, 480 },
    { "LengthFieldOutsideTheData", quickTake("qktn", 1024, { { 8, be32(2000) } }), 7, psFailed, 0, nullptr, 0,
        0 },
    { "OtherSignature", quickTake("qktx", 1024, {}), 7, psFailed, 0, nullptr, 0, 0 },
    { "ShortFile", Bytes { 'q', 'k', 't' }, 7, psFailed, 0, nullptr, 0, 0 },
    { "QuickTake100WithoutPictureSize", quickTake("qktk", 545, {}), 7, psFailed, 0, nullptr, 0, 0 },
    { "QuickTake150ShortHeader", quickTake("qktn", 6, { { 5, { 1 } } }), 3, psComplete, 0, "QuickTake 200",
        640, 480 },
};

class QTKParserTableTest : public testing::TestWithParam<QuickTakeCase> { };

TEST_P(QTKParserTableTest, ReadsHeader)
{
    const QuickTakeCase& c = GetParam();
    MemoryView view(c.bytes);
    QTKParser parser(view);
    ASSERT_EQ(parser.parse(c.flags), c.status);
    // Checked for failed and partial parses too, where the size must stay 0.
    EXPECT_EQ(parser.fileSize(), c.fileSize);
    EXPECT_EQ(parser.fileType(), ftNone);
    if (c.model) {
        EXPECT_EQ(parser.deviceBrand(), "Apple");
        EXPECT_EQ(parser.deviceModel(), c.model);
        EXPECT_EQ(parser.width(), c.width);
        EXPECT_EQ(parser.height(), c.height);
    }
}

INSTANTIATE_TEST_SUITE_P(Headers, QTKParserTableTest, testing::ValuesIn(Cases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QTKParserTest, WindowOnALargerView)
{
    // A carved candidate: window from the candidate position to the end of the view.
    Bytes bytes(300, 0x55);
    const Bytes file = quickTake("qktn", 1024, { { 8, be32(100) }, { 108, be32(900) } });
    bytes.insert(bytes.end(), file.begin(), file.end());
    MemoryView view(bytes);
    // Header offsets count from position 300, not from the start of the view: the length at 108 of
    // the file lies at 408 of the view, and 100 + 900 + 12 gives 1012.
    QTKParser parser(view, 300, ~uint64_t(0));
    ASSERT_EQ(parser.parse(4), psComplete);
    EXPECT_EQ(parser.fileSize(), 1012u);
}

TEST(QTKParserTest, ParsingAgainStartsOver)
{
    MemoryView qktk(quickTake("qktk", 1024, { { 544, be16(480) }, { 546, be16(640) } }));
    QTKParser parser(qktk);
    // There is neither a header length nor a marker, so asking for the size gives psPartial, yet
    // the picture size has been read. parse(0) on the same parser asks for no size and must
    // complete, without the earlier status sticking.
    ASSERT_EQ(parser.parse(7), psPartial);
    EXPECT_EQ(parser.width(), 640u);
    ASSERT_EQ(parser.parse(0), psComplete);
    EXPECT_EQ(parser.width(), 640u);
    EXPECT_EQ(parser.deviceModel(), "QuickTake 100");

    MemoryView other(quickTake("qktx", 1024, {}));
    QTKParser failed(other);
    EXPECT_EQ(failed.parse(7), psFailed);
    // An unknown signature must leave the getters at their empty values.
    EXPECT_EQ(failed.deviceModel(), "");
    EXPECT_EQ(failed.width(), 0u);
}

} // namespace
