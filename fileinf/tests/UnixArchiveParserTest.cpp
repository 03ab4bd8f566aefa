// FileInf::UnixArchiveParser over an archive made by ar and a package made by dpkg-deb (ar's
// member lists come with them) and over member headers built field by field.
#include "fileinf/src/UnixArchiveParser.h"

#include "fileinf/tests/DocumentSamples.h"
#include "fileinf/tests/MemoryView.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace FileInf;
using namespace FileInfTest;

namespace {

class ArSampleTest : public testing::TestWithParam<const char*> { };

TEST_P(ArSampleTest, WalksToTheEndOfTheLastMember)
{
    const Bytes sample = readDocumentSample(GetParam());
    const auto expected = documentSampleValues(GetParam());
    for (const Bytes& bytes : { sample, sample + Bytes(4096, 0), sample + junkAfter('d', 4096) }) {
        MemoryView view(bytes);
        UnixArchiveParser parser(view);
        EXPECT_EQ(parser.parse(pfFileType | pfFileSize), psComplete);
        EXPECT_EQ(parser.fileSize(), std::stoull(expected.at("size")));
        EXPECT_EQ(parser.fileType(), expected.at("type") == "DEB" ? ftDEB : ftAR);
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, ArSampleTest, testing::Values("ar_two_members.a", "ar_sample.deb"),
    [](const auto& info) {
        std::string name = info.param;
        std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
        return name;
    });

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A member header with the given name and size text, then the data and its padding byte.
Bytes member(const char* name, const char* sizeText, size_t dataLength, const char* mode = "100644")
{
    char header[61];
    std::snprintf(header, sizeof header, "%-16s%-12s%-6s%-6s%-8s%-10s`\n", name, "1700000000", "0", "0", mode, sizeText);
    Bytes bytes = text(std::string(header, 60)) + Bytes(dataLength, 'x');
    if (dataLength % 2)
        bytes.push_back('\n');
    return bytes;
}

Bytes member(const char* name, size_t dataLength) { return member(name, std::to_string(dataLength).c_str(), dataLength); }

const Bytes Magic = text("!<arch>\n");

struct WalkCase {
    const char* name;
    Bytes bytes;
    EParseStatus status;
    uint64_t size;
    EFileType type;
};

void PrintTo(const WalkCase& c, std::ostream* out) { *out << c.name; }

// clang-format off
const WalkCase WalkCases[] = {
    // Headers at 8, 72 and 1134; the walk ends at 6194.
    {"DebianPackage", Magic + member("debian-binary", 4) + member("control.tar.gz", 1001) + member("data.tar.xz", 5000) + Bytes(100, 0),
     psComplete, 6194, ftDEB},
    {"PackageNamedLater", Magic + member("control.tar.gz", 10) + member("debian-binary", 4) + Bytes(60, 0), psComplete, 8 + 70 + 64, ftDEB},
    {"PlainArchive", Magic + member("a.o/", 3) + Bytes(60, 0), psComplete, 8 + 64, ftAR},
    {"LettersInTheSize", Magic + member("a.o/", 3) + member("b.o/", "12ab", 4) + Bytes(60, 0), psComplete, 8 + 64, ftAR},
    // A negative size would walk backwards over the same headers.
    {"NegativeSize", Magic + member("a.o/", 3) + member("b.o/", "-64", 0) + Bytes(60, 0), psComplete, 8 + 64, ftAR},
    {"ModeNotOctal", Magic + member("a.o/", 3) + member("b.o/", "4", 4, "100689") + Bytes(60, 0), psComplete, 8 + 64, ftAR},
    {"MagicAlone", Magic + Bytes(100, 0), psFailed, 0, ftAR},
    {"OtherMagic", text("!<arch>\r") + member("a.o/", 3), psFailed, 0, ftNone},
    // The last member ends exactly where the data ends.
    {"EndsWithTheData", Magic + member("a.o/", 3) + member("b.o/", 6), psComplete, 8 + 64 + 66, ftAR},
    // The data ends inside a member header, or inside a member's data.
    {"EndsInsideAHeader", Magic + member("a.o/", 3) + Bytes(30, ' '), psFailed, 0, ftAR},
    {"EndsInsideTheData", Magic + member("a.o/", "300", 3), psFailed, 0, ftAR},
};
// clang-format on

class ArWalkTest : public testing::TestWithParam<WalkCase> { };

TEST_P(ArWalkTest, WalksTheMembers)
{
    const WalkCase& c = GetParam();
    MemoryView view(c.bytes);
    UnixArchiveParser parser(view);
    EXPECT_EQ(parser.parse(pfFileType | pfFileSize), c.status);
    EXPECT_EQ(parser.fileType(), c.type);
    if (c.status != psFailed) {
        EXPECT_EQ(parser.fileSize(), c.size);
    }
}

INSTANTIATE_TEST_SUITE_P(Walks, ArWalkTest, testing::ValuesIn(WalkCases),
    [](const auto& info) { return std::string(info.param.name); });

// No header is read at or beyond the bound; the size says how far the members read reach.
TEST(UnixArchiveParserTest, WalkStopsAtTheCallersBound)
{
    const Bytes bytes = Magic + member("a.o/", 1000) + member("b.o/", 1000) + Bytes(60, 0);
    MemoryView view(bytes);
    UnixArchiveParser parser(view);
    parser.setMaxFileSize(1500);
    EXPECT_EQ(parser.parse(pfFileSize), psPartial);
    EXPECT_EQ(parser.fileSize(), 8u + 2 * 1060);
}

} // namespace
