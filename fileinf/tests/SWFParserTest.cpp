// FileInf::SWFParser and FileInf::FileTypeSWF over a Flash file made by ffmpeg, the same file
// compressed with zlib (exiftool's answers come with them) and over hand-built headers.
#include "fileinf/src/SWFParser.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/Identification.h"
#include "fileinf/tests/DocumentSamples.h"
#include "fileinf/tests/MemoryView.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <string>

using namespace FileInf;
using namespace FileInfTest;

namespace {

// Runs the Flash parser over whole sample files and over byte strings assembled here, checking the
// status, size and stage it reports. The sample tests compare with a table of recorded values,
// first by calling the parser directly and then through the buffer identification that sits above
// it. The remaining tests build their input from an 8-byte header, a bit-packed stage rectangle
// and filler, with the part after the header optionally zlib-compressed. Each parser gets a fresh
// view and is asked for its values after parse() has run. The size expected of a compressed file
// is its length as stored, not the inflated length its header announces.
class SWFSampleTest : public testing::TestWithParam<const char*> { };

// Alone, before free space and before another file's bytes: the size is the file's length.
TEST_P(SWFSampleTest, EndsWhereTheFileEnds)
{
    const Bytes sample = readDocumentSample(GetParam());
    const auto expected = documentSampleValues(GetParam());
    // Zeros and foreign bytes after the file must not change the answer, so the end has to come
    // from the header or the stream and not from the end of the view.
    for (const Bytes& bytes : { sample, sample + Bytes(20000, 0), sample + junkAfter(0x78, 20000) }) {
        MemoryView view(bytes);
        SWFParser parser(view);
        EXPECT_EQ(parser.parse(pfFileSize), psComplete);
        EXPECT_EQ(parser.fileSize(), std::stoull(expected.at("size")));
        EXPECT_EQ(parser.compressed(), expected.at("compressed") == "True");
        EXPECT_EQ(parser.width(), std::stoi(expected.at("width")));
        EXPECT_EQ(parser.height(), std::stoi(expected.at("height")));
        // Only the size was asked for, and the parser leaves the type at ftNone; the next test
        // gets ftSWF from identifyBuffer.
        EXPECT_EQ(parser.fileType(), ftNone);
    }
}

TEST_P(SWFSampleTest, IdentifiesTheWorkFile)
{
    const Bytes sample = readDocumentSample(GetParam());
    const auto expected = documentSampleValues(GetParam());
    const std::unique_ptr<FileInfo> info = identifyBuffer(sample.data(), sample.size());
    EXPECT_EQ(info->fileType(), ftSWF);
    EXPECT_EQ(info->estimatedFileSize(), sample.size());
    EXPECT_EQ(info->valueText(ieResolution), expected.at("width") + "x" + expected.at("height"));
    EXPECT_EQ(info->misc1(), expected.at("compressed") == "True" ? "Compressed" : "Uncompressed");
}

INSTANTIATE_TEST_SUITE_P(Samples, SWFSampleTest,
    testing::Values("swf_ffmpeg_64x48.swf", "swf_zlib_64x48.swf", "swf_zlib_flushed_64x48.swf"),
    [](const auto& info) {
        std::string name = info.param;
        // GoogleTest takes only letters, digits and underscores in a parameter name, so
        // "swf_zlib_64x48.swf" becomes "swfzlib64x48swf". The cast keeps isalnum defined for
        // characters whose plain char value is negative.
        std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
        return name;
    });

// The length is stored least significant byte first and counts these 8 bytes too: 1000 is written
// as E8 03 00 00 and goes with a body of 992.
Bytes header(char signature, uint32_t length)
{
    return { uint8_t(signature), 'W', 'S', 10, uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16),
        uint8_t(length >> 24) };
}

Bytes deflated(const Bytes& body)
{
    // compressBound gives the largest size the output can take. compress2 then replaces length
    // with the size really used, and the resize below drops the rest.
    uLongf length = compressBound(uLong(body.size()));
    Bytes out(length);
    EXPECT_EQ(compress2(out.data(), &length, body.data(), uLong(body.size()), 9), Z_OK);
    out.resize(length);
    return out;
}

// A stage rectangle of n-bit fields, most significant bit first after the 5-bit count.
Bytes rectangle(uint32_t bits, std::initializer_list<int32_t> fields)
{
    // The bit count is rounded up to whole bytes, with 8 spare zero bytes behind: 15-bit fields
    // need 65 bits, so 9 + 8 = 17 bytes.
    Bytes bytes((5 + 4 * bits + 7) / 8 + 8, 0);
    // Shared by all put() calls, so each field starts at the bit after the previous one, without
    // alignment to bytes.
    uint32_t position = 0;
    auto put = [&](uint64_t value, uint32_t count) {
        for (uint32_t i = count; i-- > 0; ++position)
            if (value >> i & 1u)
                bytes[position / 8] |= uint8_t(0x80 >> position % 8);
    };
    put(bits, 5);
    // The mask cuts a negative field to its two's complement in the given width: -20 in 6 bits is
    // 101100. A field must fit its width with the sign bit, as wider values lose their upper bits
    // here.
    for (int32_t field : fields)
        put(uint64_t(uint32_t(field)) & ((uint64_t(1) << bits) - 1), bits);
    return bytes;
}

struct StageCase {
    const char* name;
    uint32_t bits;
    // Copies of a case share the list's backing array, which lives as long as the StageCases
    // element; a case built from a temporary would leave its copies dangling.
    std::initializer_list<int32_t> fields; // Xmin, Xmax, Ymin, Ymax in twips
    // In pixels of 20 twips, from the distance between the bounds: 11000 / 20 = 550 in either
    // order, and 2147483647 / 20 is cut to 107374182.
    int32_t width, height;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the case.
void PrintTo(const StageCase& c, std::ostream* out) { *out << c.name; }

const StageCase StageCases[] = {
    { "Stage550x400", 15, { 0, 11000, 0, 8000 }, 550, 400 },
    { "NegativeMinimum", 6, { -20, 20, 0, 0 }, 2, 0 },
    { "SwappedBounds", 16, { 11000, 0, 8000, 0 }, 550, 400 },
    { "NoFields", 0, { 0, 0, 0, 0 }, 0, 0 },
    { "WidestFields", 31, { -1073741824, 1073741823, 0, 20 }, 107374182, 1 },
};

class SWFStageTest : public testing::TestWithParam<StageCase> { };

TEST_P(SWFStageTest, ReadsTheStageOfPlainAndCompressedFiles)
{
    const StageCase& c = GetParam();
    Bytes body = rectangle(c.bits, c.fields);
    // Filler brings both bodies to 200 bytes, so both headers announce 208 while the packed file
    // is expected to end where its stream does.
    body.resize(200, 0x11);
    const Bytes plain = header('F', uint32_t(8 + body.size())) + body;
    const Bytes packed = header('C', uint32_t(8 + body.size())) + deflated(body);
    for (const Bytes& bytes : { plain, packed }) {
        MemoryView view(bytes);
        SWFParser parser(view);
        ASSERT_EQ(parser.parse(pfDetails | pfFileSize), psComplete);
        EXPECT_EQ(parser.fileSize(), bytes.size());
        EXPECT_EQ(parser.width(), c.width);
        EXPECT_EQ(parser.height(), c.height);
    }
}

INSTANTIATE_TEST_SUITE_P(Rectangles, SWFStageTest, testing::ValuesIn(StageCases),
    [](const auto& info) { return std::string(info.param.name); });

struct HeaderCase {
    const char* name;
    Bytes bytes;
    uint32_t flags;
    EParseStatus status;
    // Compared only when the status is not psFailed; the zeros in failing rows are placeholders.
    uint64_t size;
};

void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.name; }

Bytes prefix(Bytes bytes, size_t length)
{
    bytes.resize(length);
    return bytes;
}

// A 64x48 stage (1280 and 960 twips) in 17 bytes, then the filler: body(1000) is 1017 bytes, short
// of the 5000 announced in StreamEndsEarly.
Bytes body(size_t length) { return rectangle(15, { 0, 1280, 0, 960 }) + Bytes(length, 0x5A); }

const HeaderCase HeaderCases[] = {
    { "PlainLength1000", header('F', 1000) + Bytes(992, 0), pfFileSize, psComplete, 1000 },
    { "SignatureOnlyWithFileTypeFlag", header('C', 7), pfFileType, psComplete, 0 },
    { "CompressedLength7", header('C', 7) + Bytes(100, 0), pfFileSize, psFailed, 0 },
    { "CompressedLength200000000", header('C', 200000000) + deflated(Bytes(1000, 0)), pfFileSize, psFailed, 0 },
    { "PlainLengthBelowHeader", header('F', 5) + Bytes(100, 0), pfFileSize, psFailed, 0 },
    { "OtherSignature", header('G', 1000) + Bytes(992, 0), pfFileSize, psFailed, 0 },
    // The stream ends before the announced length has come out: no file of that length.
    { "StreamEndsEarly", header('C', 8 + 5000) + deflated(body(1000)) + Bytes(9000, 0), pfFileSize, psFailed, 0 },
    { "CorruptStream", header('C', 8 + 1000) + Bytes{ 0x78, 0xDA, 0xFF, 0xFF, 0xFF } + Bytes(2000, 0xFF),
        pfFileSize, psFailed, 0 },
    // The data ends inside the compressed body.
    { "TruncatedBody", header('C', 8 + 100000) + prefix(deflated(body(100000)), 60),
        pfFileSize, psFailed, 0 },
};

class SWFHeaderTest : public testing::TestWithParam<HeaderCase> { };

TEST_P(SWFHeaderTest, ParsesOrFails)
{
    const HeaderCase& c = GetParam();
    MemoryView view(c.bytes);
    SWFParser parser(view);
    EXPECT_EQ(parser.parse(c.flags), c.status);
    if (c.status != psFailed) {
        EXPECT_EQ(parser.fileSize(), c.size);
    }
}

INSTANTIATE_TEST_SUITE_P(Headers, SWFHeaderTest, testing::ValuesIn(HeaderCases),
    [](const auto& info) { return std::string(info.param.name); });

// A compressed body that inflates to far more than announced: feeding stops at the stream's end
// marker or, without one, a few bytes after the announced length came out, never at the end of
// a device-wide window.
TEST(SWFParserTest, FeedingStopsSoonAfterTheAnnouncedLength)
{
    // The stream inflates to 17 + 4194304 bytes while the header announces 4096 after itself. The
    // result is therefore psPartial, with a size strictly inside the stream.
    const Bytes stream = deflated(body(4 << 20));
    const Bytes bytes = header('C', 8 + 4096) + stream + junkAfter(0x33, 4096);
    MemoryView view(bytes);
    SWFParser parser(view);
    EXPECT_EQ(parser.parse(pfFileSize), psPartial);
    EXPECT_LT(parser.fileSize(), 8 + stream.size());
    EXPECT_GT(parser.fileSize(), 8u);
}

} // namespace
