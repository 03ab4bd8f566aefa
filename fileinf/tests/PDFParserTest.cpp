// FileInf::PDFParser and FileInf::FileTypePDF over documents made by ghostscript, qpdf and
// poppler (pdfinfo's answers come with them) and over hand-written marker sequences.
#include "fileinf/src/PDFParser.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/Identification.h"
#include "fileinf/tests/DocumentSamples.h"
#include "fileinf/tests/MemoryView.h"

#include <gtest/gtest.h>

#include <string>

using namespace FileInf;
using namespace FileInfTest;

namespace {

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

EFileType typeNamed(const std::string& name)
{
    return name == "PDF" ? ftPDF : name == "EPS" ? ftEPS : name == "AI" ? ftAI : ftNone;
}

class PDFSampleTest : public testing::TestWithParam<const char*> { };

// The document alone, followed by the zeros of free space and followed by another file's bytes:
// the size is what pdfinfo reports (or the file's length for PostScript) every time.
TEST_P(PDFSampleTest, EndsWhereTheOracleSays)
{
    const Bytes sample = readDocumentSample(GetParam());
    const auto expected = documentSampleValues(GetParam());
    const uint64_t size = std::stoull(expected.at("size"));
    // Slack that begins like PDF text (a letter, a digit, a comment) is no update.
    for (const Bytes& bytes : { sample, sample + Bytes(4096, 0), sample + junkAfter(0xC3, 4096),
             sample + junkAfter('x', 4096), sample + junkAfter('7', 4096), sample + junkAfter('%', 4096),
             sample + text("12 0 R\n") + junkAfter(0xC3, 4096),
             sample + junkAfter('Q', 3000) + readDocumentSample("doc_gs.pdf") }) {
        MemoryView view(bytes);
        PDFParser parser(view);
        EXPECT_EQ(parser.parse(pfFileSize), psComplete);
        EXPECT_EQ(parser.fileSize(), size);
        EXPECT_EQ(parser.fileType(), typeNamed(expected.at("type")));
    }
}

// Identification of the work file itself, read through a stream in 512-byte blocks.
TEST_P(PDFSampleTest, IdentifiesTheWorkFile)
{
    const Bytes sample = readDocumentSample(GetParam());
    const auto expected = documentSampleValues(GetParam());
    const std::unique_ptr<FileInfo> info = identifyBuffer(sample.data(), sample.size());
    EXPECT_EQ(info->fileType(), typeNamed(expected.at("type")));
    EXPECT_EQ(info->fileSize(), sample.size());
    ASSERT_TRUE(info->isPresent(ieEstimatedFileSize));
    EXPECT_EQ(info->estimatedFileSize(), std::stoull(expected.at("size")));
}

INSTANTIATE_TEST_SUITE_P(Samples, PDFSampleTest,
    testing::Values("doc_gs.pdf", "doc_qpdf_linearized.pdf", "doc_incremental.pdf", "doc_line.eps", "doc_line.ps"),
    [](const auto& info) {
        std::string name = info.param;
        std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
        return name;
    });

struct MarkerCase {
    const char* name;
    Bytes bytes;
    EParseStatus status;
    uint64_t size;
    EFileType type;
};

void PrintTo(const MarkerCase& c, std::ostream* out) { *out << c.name; }

const std::string Body = "%PDF-1.4\n1 0 obj\n<< >>\nendobj\n";

// clang-format off
const MarkerCase MarkerCases[] = {
    {"LineFeedThenZeros", text(Body + "%%EOF\n") + Bytes(100, 0), psComplete, Body.size() + 6, ftPDF},
    {"CarriageReturnLineFeedThenJunk", text(Body + "%%EOF\r\n") + Bytes{0xFF, 0x00}, psComplete, Body.size() + 7, ftPDF},
    // An object number after the marker is an incremental update.
    {"TwoRevisions", text(Body + "%%EOF\n12 0 obj\n<< >>\nendobj\n%%EOF\n") + Bytes(10, 0), psComplete,
     Body.size() + 6 + 22 + 6, ftPDF},
    // The data ends right after the marker's line feed, or right after the marker.
    {"EndsAfterTheLineFeed", text(Body + "%%EOF\n"), psComplete, Body.size() + 6, ftPDF},
    {"EndsAfterTheMarker", text(Body + "%%EOF"), psComplete, Body.size() + 5, ftPDF},
    // Text after the last marker is no update: the document ends after the marker's line.
    {"TextAfterTheLastMarker", text(Body + "%%EOF\ntrailing words"), psComplete, Body.size() + 6, ftPDF},
    // Slack that begins with a letter, a digit or a comment, and another document's marker later.
    {"SlackThenAnotherDocument", text(Body + "%%EOF\nqz7 8\x01" + Body + "%%EOF\n"), psComplete,
     Body.size() + 6, ftPDF},
    {"DigitsThatAreNoObject", text(Body + "%%EOF\r\n12 0 R obj\n%%EOF\n"), psComplete, Body.size() + 7, ftPDF},
    {"NextDocumentRightAfter", text(Body + "%%EOF\n" + Body + "%%EOF\n"), psComplete, Body.size() + 6, ftPDF},
    {"OnlyOneLineEnd", text(Body + "%%EOF\n\n\n") + Bytes(4, 0), psComplete, Body.size() + 6, ftPDF},
    // Updates: a cross-reference section, an object after a comment line, an object after
    // blank lines.
    {"UpdateWithCrossReference", text(Body + "%%EOF\r\nxref\n0 1\n0000000000 65535 f \n%%EOF\r\n") + Bytes(4, 0),
     psComplete, Body.size() + 7 + 29 + 7, ftPDF},
    {"UpdateAfterComment", text(Body + "%%EOF\n% edited\n7 0 obj<<>>endobj\n%%EOF\n") + Bytes(4, 0), psComplete,
     Body.size() + 6 + 9 + 18 + 6, ftPDF},
    {"UpdateAfterBlankLines", text(Body + "%%EOF\n\r\n  \t7  0\nobj\n%%EOF\n") + Bytes(4, 0), psComplete,
     Body.size() + 6 + 14 + 6, ftPDF},
    // An update cut off before its end marker: the document ends at the last one.
    {"UpdateWithoutEnd", text(Body + "%%EOF\r\n7 0 obj\n<<") + Bytes(40, 0), psComplete, Body.size() + 7, ftPDF},
    // Two comment lines, or an object too far away, are no update.
    {"TwoCommentLines", text(Body + "%%EOF\n%a\n%b\n7 0 obj\n%%EOF\n"), psComplete, Body.size() + 6, ftPDF},
    {"UpdateBeyondReach", text(Body + "%%EOF\n" + std::string(1100, ' ') + "7 0 obj\n%%EOF\n"), psComplete,
     Body.size() + 6, ftPDF},
    {"NoMarker", text(Body) + Bytes(100, 0), psFailed, 0, ftPDF},
    {"EPS", text("%!PS-Adobe-3.0 EPSF-3.0\nshowpage\n%%EOF\n") + Bytes(8, 0), psComplete, 39, ftEPS},
    {"PostScriptAsIllustrator", text("%!PS-Adobe-3.0\nshowpage\n%%EOF\n") + Bytes(8, 0), psComplete, 30, ftAI},
    // Illustrator's private data after the last "%%EOF" ends with a marker of its own.
    {"IllustratorPrivateData",
     text("%!PS-Adobe-3.0\n%%EOF\n%AI9_DataStream\nxyz\n%AI9_PrivateDataEnd\n") + Bytes(8, 0), psComplete, 61, ftAI},
    // Slack after a PostScript file's marker that is no private data of Illustrator's.
    {"PostScriptThenSlack", text("%!PS-Adobe-3.0\nshowpage\n%%EOF\nqz7 %%EOF\n") + Bytes(8, 0), psComplete, 30, ftAI},
    {"PostScriptWithoutEnd", text("%!PS-Adobe-3.0\nshowpage\n") + Bytes(8, 0), psFailed, 0, ftAI},
};
// clang-format on

class PDFMarkerTest : public testing::TestWithParam<MarkerCase> { };

TEST_P(PDFMarkerTest, FindsTheEnd)
{
    const MarkerCase& c = GetParam();
    MemoryView view(c.bytes);
    PDFParser parser(view);
    EXPECT_EQ(parser.parse(pfFileSize), c.status);
    if (c.status != psFailed) {
        EXPECT_EQ(parser.fileSize(), c.size);
    }
    EXPECT_EQ(parser.fileType(), c.type);
}

INSTANTIATE_TEST_SUITE_P(Markers, PDFMarkerTest, testing::ValuesIn(MarkerCases),
    [](const auto& info) { return std::string(info.param.name); });

// A work file whose length is a multiple of the 512-byte blocks has no padding after its last
// line feed; it is still a document.
TEST(PDFParserTest, WorkFileOfWholeBlocksIsIdentified)
{
    Bytes bytes = text(Body + "%");
    bytes.resize(1024 - 6, ' ');
    bytes = bytes + text("%%EOF\n");
    ASSERT_EQ(bytes.size(), 1024u);
    const std::unique_ptr<FileInfo> info = identifyBuffer(bytes.data(), bytes.size());
    EXPECT_EQ(info->fileType(), ftPDF);
    EXPECT_EQ(info->estimatedFileSize(), 1024u);
}

// The caller's bound: no marker is looked for beyond it, and a look for an update that reaches
// it while the data goes on leaves the end open.
TEST(PDFParserTest, SearchesStopAtTheCallersBound)
{
    const Bytes bytes = text(Body) + Bytes(5000, 'x') + text("\n%%EOF\n") + Bytes(100, 0);
    MemoryView view(bytes);
    PDFParser parser(view);
    parser.setMaxFileSize(4096);
    EXPECT_EQ(parser.parse(pfFileSize), psFailed);
    parser.setMaxFileSize(bytes.size() - 99);
    EXPECT_EQ(parser.parse(pfFileSize), psComplete);
    EXPECT_EQ(parser.fileSize(), bytes.size() - 100);

    const Bytes spaces = text(Body + "%%EOF") + Bytes(200, ' ') + Bytes(10, 0);
    MemoryView spaceView(spaces);
    PDFParser bounded(spaceView);
    bounded.setMaxFileSize(Body.size() + 100);
    EXPECT_EQ(bounded.parse(pfFileSize), psPartial);
    EXPECT_EQ(bounded.fileSize(), Body.size() + 5);
}

} // namespace
