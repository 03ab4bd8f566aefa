// FileInf::PortableExecutableParser over a program and a library built by mingw-w64 (objdump's
// answers come with them) and over headers built field by field.
#include "fileinf/src/PortableExecutableParser.h"

#include "fileinf/tests/DocumentSamples.h"
#include "fileinf/tests/MemoryView.h"

#include <gtest/gtest.h>

#include <string>

using namespace FileInf;
using namespace FileInfTest;

namespace {

class PESampleTest : public testing::TestWithParam<const char*> { };

// Data after the image (another file, an overlay) is not part of it.
TEST_P(PESampleTest, EndsWithTheLastSection)
{
    const Bytes sample = readDocumentSample(GetParam());
    const auto expected = documentSampleValues(GetParam());
    for (const Bytes& bytes : { sample, sample + Bytes(4096, 0), sample + junkAfter('M', 4096) }) {
        MemoryView view(bytes);
        PortableExecutableParser parser(view);
        EXPECT_EQ(parser.parse(7), psComplete);
        EXPECT_EQ(parser.fileSize(), std::stoull(expected.at("size")));
        EXPECT_GT(parser.fileSize(), std::stoull(expected.at("last_section_offset"), nullptr, 16));
        EXPECT_EQ(parser.fileType(), expected.at("type") == "DLL" ? ftDLL : ftEXE);
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, PESampleTest, testing::Values("pe_mingw_hello.exe", "pe_mingw_answer.dll"),
    [](const auto& info) {
        std::string name = info.param;
        std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
        return name;
    });

struct Section {
    uint32_t rawPointer, rawSize;
};

void putLE(Bytes& bytes, size_t offset, uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[offset + i] = uint8_t(value >> (8 * i));
}

// DOS header, PE header at 0x80 with an optional header of 0xF0 bytes, then the section table.
Bytes image(uint16_t characteristics, std::initializer_list<Section> sections, size_t length = 0x400)
{
    Bytes bytes(length, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    putLE(bytes, 60, 0x80, 4);
    bytes[0x80] = 'P';
    bytes[0x81] = 'E';
    putLE(bytes, 0x84 + 2, sections.size(), 2);
    putLE(bytes, 0x84 + 16, 0xF0, 2);
    putLE(bytes, 0x84 + 18, characteristics, 2);
    size_t header = 0x84 + 20 + 0xF0;
    for (const Section& section : sections) {
        putLE(bytes, header + 16, section.rawSize, 4);
        putLE(bytes, header + 20, section.rawPointer, 4);
        header += 40;
    }
    return bytes;
}

struct HeaderCase {
    const char* name;
    Bytes bytes;
    EParseStatus status;
    uint64_t size;
    EFileType type;
};

void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.name; }

Bytes withByte(Bytes bytes, size_t offset, uint8_t value)
{
    bytes[offset] = value;
    return bytes;
}

const Bytes ThreeSections = image(0x0002, { { 0x200, 0x200 }, { 0x400, 0x2200 }, { 0x2200, 0x200 } });

// clang-format off
const HeaderCase HeaderCases[] = {
    {"LargestEndWins", ThreeSections, psComplete, 0x2600, ftEXE},
    {"Library", image(0x2002, { { 0x200, 0x200 }, { 0x400, 0x2200 }, { 0x2200, 0x200 } }), psComplete, 0x2600, ftDLL},
    {"LibraryWithoutExecutableBit", image(0x2000, { { 0x200, 0x200 } }), psFailed, 0, ftNone},
    // Uninitialised data has no raw data in the file.
    {"SectionWithoutRawData", image(0x0002, { { 0x200, 0x200 }, { 0, 0x10000 } }), psComplete, 0x400, ftEXE},
    {"NoSections", image(0x0002, {}), psComplete, 0, ftEXE},
    {"NoDOSSignature", withByte(ThreeSections, 0, 'X'), psFailed, 0, ftNone},
    {"NoPESignature", withByte(ThreeSections, 0x82, 'X'), psFailed, 0, ftNone},
    {"PEHeaderOutsideTheData", withByte(ThreeSections, 61, 0x40), psFailed, 0, ftNone},
    // The section table runs past the data.
    {"TruncatedSectionTable", image(0x0002, { { 0x200, 0x200 } }, 0x1A0), psFailed, 0, ftNone},
    // 32-bit offsets: an end beyond 4 GiB is a damaged header, not a huge file.
    {"EndBeyond4GiB", image(0x0002, { { 0xFFFFF000, 0x2000 } }), psFailed, 0, ftNone},
};
// clang-format on

class PEHeaderTest : public testing::TestWithParam<HeaderCase> { };

TEST_P(PEHeaderTest, SizesOrFails)
{
    const HeaderCase& c = GetParam();
    MemoryView view(c.bytes);
    PortableExecutableParser parser(view);
    EXPECT_EQ(parser.parse(7), c.status);
    if (c.status != psFailed) {
        EXPECT_EQ(parser.fileSize(), c.size);
        EXPECT_EQ(parser.fileType(), c.type);
    }
}

INSTANTIATE_TEST_SUITE_P(Headers, PEHeaderTest, testing::ValuesIn(HeaderCases),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
