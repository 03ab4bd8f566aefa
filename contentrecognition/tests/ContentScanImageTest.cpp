// Whole scans of built images: real files made by independent tools (javac, ffmpeg), synthetic
// headers of walking types (stand-in recognizers) and foreign data; the files reported equal
// the builder's map, and each carved file begins with the bytes that were placed.
#include "contentrecognition/src/ContentAnalyzer.h"

#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/src/ContentTypeRegister.h"
#include "contentrecognition/tests/ContentScanFakes.h"
#include "contentrecognition/tests/ImageBuilder.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace ContentRecognition;
using namespace ScanFakes;

namespace {

std::vector<uint8_t> sample(const char* name)
{
    return ImageBuilder::readFile(std::string(TEST_DATA_DIR) + "/" + name);
}

std::vector<uint8_t> text(const std::string& value)
{
    return std::vector<uint8_t>(value.begin(), value.end());
}

/// A header of a walking type followed by the command its stand-in obeys.
std::vector<uint8_t> synthetic(const std::string& header, uint64_t size, const std::string& suffix)
{
    std::vector<uint8_t> bytes(128, 0);
    put(bytes, 0, header);
    putCommand(bytes, 0, "SIZE", size, suffix);
    bytes.resize(size, 0x33);
    return bytes;
}

} // namespace

TEST(ContentScanImageTest, ReportedFilesEqualTheBuildersMap)
{
    ImageBuilder image(160);
    const auto hello = sample("hello.class");
    const auto au = sample("tone.au");
    const auto voc = sample("tone.voc");
    image.placeFile(0, hello, "CLASS", DefinitionCLASS, FileInf::ftCLASS); // one block, up to the next file
    image.placeFile(1, au, "AU", DefinitionAU, FileInf::ftAU);
    image.placeFile(9, synthetic("FORM", 3000, "AIFF"), "AIFF", DefinitionAIFF, FileInf::ftIFF);
    image.placeRandom(16, 24, 7); // after a sized file: nobody's
    image.placeFile(40, voc, "VOC", DefinitionVOC, FileInf::ftVOC);
    image.placeRandom(45, 15, 8); // after a signature-only file: part of it
    image.placeFile(60, synthetic("ID3", 5000, "MPEG3"), "MPEG3", DefinitionMPEG3, FileInf::ftMP3);
    image.placeRandom(70, 10, 9);
    image.placeFile(
        80, text("[InternetShortcut]\r\nURL=http://example.com/\r\n"), "URL", DefinitionURL, FileInf::ftURL);
    image.placeFile(100,
        text("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Example]\r\n\"Value\"=\"1\"\r\n"), "REG",
        DefinitionREG, FileInf::ftREG);

    TestViews::MemoryDataView view(image.bytes(), 512, 1 << 20);
    ContentAnalyzer analyzer(fakeRegister());
    std::vector<RecognizedFile> records;
    const std::vector<Found> files
        = scanAll(analyzer, fakeRegister(), view, view.blockCount(), 0, 1, &records);
    EXPECT_EQ(files, image.expected());

    // The carved extent of each real file starts with that file.
    const std::vector<std::pair<size_t, const std::vector<uint8_t>*>> real { { 0, &hello }, { 1, &au },
        { 3, &voc } };
    for (const auto& [index, bytes] : real) {
        ASSERT_LT(index, records.size());
        const uint64_t begin = records[index].FLayout.beginPos();
        ASSERT_GE(records[index].FLayout.sum(), bytes->size());
        EXPECT_TRUE(std::equal(bytes->begin(), bytes->end(), image.bytes().begin() + ptrdiff_t(begin)))
            << index;
    }
}

TEST(ContentScanImageTest, BuiltInRegisterFindsTheSignatureOnlyFiles)
{
    // With the walking recognizers still declining, their headers are passed over and the
    // signature-only files before them run on.
    ImageBuilder image(64);
    image.placeFile(2, sample("tone.voc"), "VOC", DefinitionVOC, FileInf::ftVOC);
    image.placeForeign(10, synthetic("FORM", 3000, "AIFF"));
    image.placeFile(20, sample("hello.class"), "CLASS", DefinitionCLASS, FileInf::ftCLASS);
    image.placeRandom(21, 20, 11);
    image.placeFile(50, sample("tone.au"), "AU", DefinitionAU, FileInf::ftAU);

    TestViews::MemoryDataView view(image.bytes(), 512, 1 << 20);
    ContentAnalyzer analyzer;
    const ContentTypeRegister& builtIn = ContentTypeRegister::instance();
    EXPECT_EQ(scanAll(analyzer, builtIn, view, view.blockCount()), image.expected());
}

// PDFs of ghostscript and qpdf (linearized) and one with an incremental update, each followed
// by the slack of a deleted file that begins like PDF text (a letter, a digit, a comment) and
// then by the next PDF: every document comes back exactly, its update included.
TEST(ContentScanImageTest, DocumentsAmidSlackComeBackExact)
{
    const std::string folder = std::string(TEST_DATA_DIR) + "/../../../fileinf/tests/data/";
    const char* names[] = { "doc_gs.pdf", "doc_incremental.pdf", "doc_qpdf_linearized.pdf", "doc_gs.pdf",
        "doc_incremental.pdf" };
    const char slackStarts[] = { 'x', '7', '%', 'Q', '1' };
    std::vector<std::vector<uint8_t>> documents;
    uint64_t blocks = 1;
    for (const char* name : names) {
        documents.push_back(ImageBuilder::readFile(folder + name));
        blocks += (documents.back().size() + 511) / 512 + 2;
    }
    ImageBuilder image(blocks);
    std::mt19937 random(3);
    uint64_t block = 0;
    for (size_t i = 0; i < documents.size(); ++i) {
        const std::vector<uint8_t>& document = documents[i];
        image.placeFile(block, document, "PDF", DefinitionPDF, FileInf::ftPDF);
        const uint64_t end = block * 512 + document.size();
        block += (document.size() + 511) / 512;
        image.placeRandom(block, 2, uint32_t(20 + i));
        // The rest of the document's last block, as a deleted file left it.
        for (uint64_t at = end; at < block * 512; ++at)
            image.bytes()[at] = uint8_t(random());
        image.bytes()[end] = uint8_t(slackStarts[i]);
        block += 2;
    }

    TestViews::MemoryDataView view(image.bytes(), 512, 1 << 20);
    ContentAnalyzer analyzer;
    std::vector<RecognizedFile> records;
    EXPECT_EQ(scanAll(analyzer, ContentTypeRegister::instance(), view, view.blockCount(), 0, 1, &records),
        image.expected());
    ASSERT_EQ(records.size(), documents.size());
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(names[i]);
        ASSERT_EQ(records[i].FLayout.sum(), documents[i].size());
        EXPECT_TRUE(std::equal(documents[i].begin(), documents[i].end(),
            image.bytes().begin() + ptrdiff_t(records[i].FLayout.beginPos())));
    }
}
