// The TIFF-based and camera-raw recognizers over pictures made by ImageMagick and raw files
// laid out field by field (read back by exiftool when they were made): the type filters of the
// TIFF-structured types, the header arithmetic, the table and directory searches and their
// bounds.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerAppleQuickTake.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerCanonCRW.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerFoveonX3F.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerFujifilmRAF.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerKodakCommonInfoRAW.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerKodakDC2.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerMinoltaMRW.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerNikonNDF.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerOlympusORF.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerPanasonicRAW.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerPhaseOneRawTIF.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerSinarIA.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerTaggedImageFileFormat.h"

#include "contentrecognition/tests/RecognizerRun.h"
#include "foundation/src/Utils/DataViewSearchDb.h"
#include "foundation/src/Utils/SubsetDataView.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace ContentRecognition;
using namespace RecognizerRun;

namespace {

// The boundary rows put a mark a few bytes before this offset, so they need patch to grow a short
// head up to it, and each such candidate takes about 128 MiB.
constexpr uint64_t MaxRaw = 134217728; // the maximum size of CRW, X3F and NDF

// Looks a sample up by the start of its name, so the number at the end of the file name need not
// be repeated in the tests. The first name that matches wins.
Bytes rawSample(const std::string& prefix)
{
    // A new sample has to be added to this list before a prefix can find it.
    for (const char* name :
        { "canon_crw_1950.crw", "sigma_x3f_1202.x3f", "fujifilm_raf_2005.raf", "minolta_mrw_892.mrw" }) {
        // With a start position of 0, rfind can match only at the beginning, which makes this a
        // test for a prefix.
        if (std::string(name).rfind(prefix, 0) == 0)
            return sample(name);
    }
    // A mistyped prefix fails loudly here instead of feeding empty bytes to a recognizer.
    throw std::runtime_error("no raw sample " + prefix);
}

/// A Phase One head: byte order, the "Raw" mark, the directory at 16 with `entries`.
Bytes phaseOne(bool littleEndian, uint32_t entries, const std::string& mark = "Raw")
{
    // The mark and its 0x01 form one 32-bit number in the file's byte order, so the little-endian
    // head stores the same four bytes reversed. The mark must have at least three characters.
    if (littleEndian) {
        const Bytes markBytes { 0x01, uint8_t(mark[2]), uint8_t(mark[1]), uint8_t(mark[0]) };
        // The directory is an 8-byte head plus 16 bytes per entry: 512 entries give 16 + 8 + 8192
        // = 8216. Only 600 bytes follow the head, so the expected size comes from the count and
        // not from the data present.
        return text("IIII") + markBytes + le32(16) + fill(4) + le32(entries) + le32(0) + fill(600);
    }
    // Same layout with the mark in reading order: 3 entries give 16 + 8 + 48 = 72.
    return text("MMMM") + text(mark) + Bytes { 0x01 } + be32(16) + fill(4) + be32(entries) + be32(0)
        + fill(600);
}

/// An X3F file's start and "SECd" directory heads (mark, version, entry count) at the offsets.
Bytes x3fDirectories(const std::vector<size_t>& offsets)
{
    // The start is 1208 bytes long, and offsets should leave room for the 12 bytes of a directory
    // head within it. No pointer to a directory is written here; rows that need one patch it in.
    Bytes bytes = text("FOVb") + le32(0x00020002) + fill(1200);
    for (const size_t offset : offsets)
        bytes = patch(bytes, offset, text("SECd") + le32(0x00020000) + le32(1));
    return bytes;
}

// The pieces add up to 2 + 4 + 8 + 4 + 8 = 26 bytes, the very heap offset the header declares, so
// whatever is appended starts the root heap.
Bytes crwHeader() { return text("II") + le32(26) + text("HEAPCCDR") + le32(0x00010002) + fill(8); }

/// A table of the root heap (which starts at 26) right at the end of the bytes: two entries
/// with the tags, and its offset.
Bytes withTable(Bytes bytes, uint16_t firstTag, uint16_t secondTag)
{
    // Table offsets count from the heap's start and not from the file's. The input must hold at
    // least 26 bytes, or the subtraction wraps around.
    const uint32_t table = uint32_t(bytes.size()) - 26;
    // The count, two 10-byte entries and the offset make 2 + 20 + 4 = 26 bytes. That is the 26 in
    // the size expected of CrwSecondTableEnd, where the table follows 3000 bytes of filler.
    return bytes + le16(2) + le16(firstTag) + fill(8) + le16(secondTag) + fill(8) + le32(table);
}

// The three values are the big-endian fields at 100, 104 and 132. The buffer ends at 536, so sizes
// such as 4500 are reached by adding fields, not by finding data.
Bytes rafHeader(uint32_t offset, uint32_t length, uint32_t tail)
{
    // 28 characters and 72 filler bytes end exactly at 100, where the next patch appends the
    // offset and length.
    Bytes head = text("FUJIFILMCCD-RAW 0201FF383501") + fill(72);
    head = patch(head, 100, be32(offset) + be32(length));
    return patch(head, 132, be32(tail)) + fill(400);
}

// The count is passed apart from the entries, so the header's claim and the directory's real
// length can be set independently.
Bytes sinar(const std::vector<std::pair<uint32_t, uint32_t>>& entries, uint32_t count)
{
    // The head is 16 bytes long and gives 16 as the directory's offset, so the entries must follow
    // it directly.
    Bytes bytes = text("PWAD") + le32(count) + le32(16) + fill(4);
    for (const auto& [offset, length] : entries)
        bytes = bytes + le32(offset) + le32(length) + fill(8);
    return bytes + fill(600);
}

// One row of the table test. An expected value of std::nullopt means that the recognizer must find
// no file.
struct Case {
    const char* name;
    Factory recognizer;
    // A function rather than ready bytes, so that the candidates of about 128 MiB are built one at
    // a time, when their row runs.
    std::function<Bytes()> bytes;
    Found expected;
};

// Wraps the outcome in the optional type, so that rows can list it next to std::nullopt.
Found file(FileInf::EFileType type, uint64_t size) { return Outcome { type, size }; }

} // namespace

TEST(ContentRecognizersRawTableTest, TypeAndSizeOfEachLayout)
{
    const auto tiff = &ContentRecognizerTaggedImageFileFormat::create;
    const auto orf = &ContentRecognizerOlympusORF::create;
    const auto panasonic = &ContentRecognizerPanasonicRAW::create;
    const Bytes lsb = sample("tiff_im_lsb_48x32.tif");
    const Bytes msb = sample("tiff_im_msb_zip_96x64.tif");
    // Only the two bytes after the byte order change, here and for the Leica variant. The
    // directories stay intact, so the expected size is still that of the whole TIFF.
    const Bytes olympus = patch(lsb, 2, text("RO"));
    const Bytes leica = patch(lsb, 2, Bytes { 'U', 0 });
    const Bytes crw = rawSample("canon_crw");
    const Bytes x3f = rawSample("sigma_x3f");
    const Bytes raf = rawSample("fujifilm_raf");
    const Bytes mrw = rawSample("minolta_mrw");
    // This sample comes from another module's test data and serves as a rejected file: its maker's
    // name lies too near the start.
    const Bytes eosSample = ScanFakes::ImageBuilder::readFile(
        std::string(TEST_DATA_DIR) + "/../../../fileinf/tests/data/canon_eos10d.crw");

    // The lambdas capture the samples by reference, which holds because the table is used only
    // inside this function. In the CRW rows a later table moves the end only if both tags are
    // accepted and it is near enough; otherwise the size stays that of the sample. The name placed
    // at MaxRaw - 4 has five letters and so ends one byte past the maximum.
    const std::vector<Case> cases {
        // TIFF-structured files: the classifier decides, the filters choose.
        { "LsbTiffByTiff", tiff, [&] { return lsb; }, file(FileInf::ftTIFF, lsb.size()) },
        { "MsbTiffByTiff", tiff, [&] { return msb; }, file(FileInf::ftTIFF, msb.size()) },
        { "MsbTiffNotByOrf", orf, [&] { return msb; }, std::nullopt },
        { "LsbTiffNotByPanasonic", panasonic, [&] { return lsb; }, std::nullopt },
        { "OrfByOrf", orf, [&] { return olympus; }, file(FileInf::ftORF, olympus.size()) },
        { "OrfByTiff", tiff, [&] { return olympus; }, file(FileInf::ftORF, olympus.size()) },
        { "PanasonicByPanasonic", panasonic, [&] { return leica; },
            file(FileInf::ftLeicaPanasonicRAW, leica.size()) },
        { "PanasonicNotByOrf", orf, [&] { return leica; }, std::nullopt },
        { "BrokenTiff", tiff, [&] { return text("II") + le16(42) + le32(0x7FFFFFF0) + fill(600); },
            std::nullopt },

        // Phase One: the file ends with its directory.
        { "PhaseOne512Entries", &ContentRecognizerPhaseOneRawTIF::create, [] { return phaseOne(true, 512); },
            file(FileInf::ftPhaseOneRawTIF, 16 + 8200) },
        { "PhaseOne513Entries", &ContentRecognizerPhaseOneRawTIF::create, [] { return phaseOne(true, 513); },
            std::nullopt },
        { "PhaseOneBigEndian", &ContentRecognizerPhaseOneRawTIF::create, [] { return phaseOne(false, 3); },
            file(FileInf::ftPhaseOneRawTIF, 16 + 8 + 48) },
        { "PhaseOneWithoutMark", &ContentRecognizerPhaseOneRawTIF::create,
            [] { return phaseOne(true, 3, "Raf"); }, std::nullopt },

        // Canon CRW: the maker's name behind the data, then the root heap's table end.
        { "CrwSample", &ContentRecognizerCanonCRW::create, [&] { return crw; },
            file(FileInf::ftCRW, crw.size()) },
        { "CrwNameBelow1024", &ContentRecognizerCanonCRW::create, [&] { return eosSample; }, std::nullopt },
        { "CrwSecondTableEnd", &ContentRecognizerCanonCRW::create,
            [&] { return withTable(crw + fill(3000, 0x11), 0x2005, 0x2008) + fill(100); },
            file(FileInf::ftCRW, crw.size() + 3000 + 26) },
        { "CrwSecondTableWithOneKnownTag", &ContentRecognizerCanonCRW::create,
            [&] { return withTable(crw + fill(3000, 0x11), 0x2005, 0x0805) + fill(100); },
            file(FileInf::ftCRW, crw.size()) },
        { "CrwSecondTableTooFar", &ContentRecognizerCanonCRW::create,
            [&] { return withTable(crw + fill(24576, 0x11), 0x2005, 0x2008) + fill(100); },
            file(FileInf::ftCRW, crw.size()) },
        { "CrwNameCrossingMaximum", &ContentRecognizerCanonCRW::create,
            [] { return patch(crwHeader(), MaxRaw - 4, text("Canon") + fill(100)); }, std::nullopt },
        { "CrwWithoutTableEnd", &ContentRecognizerCanonCRW::create,
            [&] { return crwHeader() + fill(2000, 0x11) + text("Canon") + fill(30000, 0x11); },
            std::nullopt },

        // Foveon X3F: the pointer to a directory, else the last directory.
        { "X3fSample", &ContentRecognizerFoveonX3F::create, [&] { return x3f; },
            file(FileInf::ftX3F, x3f.size()) },
        { "X3fPointerToSecondDirectory", &ContentRecognizerFoveonX3F::create,
            [] {
                // Both directories are valid, and the pointer at 900 names the second. The file
                // ends behind the pointer's four bytes, at 904.
                return patch(x3fDirectories({ 100, 700 }), 900, le32(700));
            },
            file(FileInf::ftX3F, 904) },
        { "X3fNoPointer", &ContentRecognizerFoveonX3F::create,
            [] {
                // Without a pointer the size runs to the end of the last directory's mark, 700 +
                // 4, and leaves out its version and count.
                return x3fDirectories({ 100, 700 });
            },
            file(FileInf::ftX3F, 704) },
        { "X3fPointerBeyond512", &ContentRecognizerFoveonX3F::create,
            [] { return patch(x3fDirectories({ 100 }), 609, le32(100)); }, file(FileInf::ftX3F, 104) },
        { "X3fDirectoryCrossingMaximum", &ContentRecognizerFoveonX3F::create,
            [] { return patch(x3fDirectories({}), MaxRaw - 3, text("SECd") + le32(0x00020000)); },
            std::nullopt },
        { "X3fNoDirectory", &ContentRecognizerFoveonX3F::create, [] { return x3fDirectories({}); },
            std::nullopt },

        // Fujifilm RAF: raw data offset + length, and the tail length unless a picture starts there.
        { "RafSample", &ContentRecognizerFujifilmRAF::create, [&] { return raf; },
            file(FileInf::ftRAF, raf.size()) },
        { "RafTailLength", &ContentRecognizerFujifilmRAF::create, [] { return rafHeader(1000, 3000, 500); },
            file(FileInf::ftRAF, 4500) },
        { "RafPictureInHeaderTail", &ContentRecognizerFujifilmRAF::create,
            [] {
                // The signature lies at 120 to 122, between the length field and the tail field,
                // so the tail's 500 is not added and 1000 + 3000 remains.
                return patch(rafHeader(1000, 3000, 500), 120, Bytes { 0xFF, 0xD8, 0xFF });
            },
            file(FileInf::ftRAF, 4000) },
        { "RafPictureCrossingHeaderTail", &ContentRecognizerFujifilmRAF::create,
            [] {
                // The signature's third byte falls at 136, just past the tail field, so it does
                // not count as a picture. Its first two bytes turn the tail 0x000001F4 into
                // 0x0000FFD8, and that is what gets added.
                return patch(rafHeader(1000, 3000, 500), 134, Bytes { 0xFF, 0xD8, 0xFF });
            },
            file(FileInf::ftRAF, 1000 + 3000 + 0xFFD8) }, // the tail length's low half overwritten

        // Header arithmetic.
        { "KodakCommonInfo", &ContentRecognizerKodakCommonInfoRAW::create,
            [] {
                // The data offset 1000 is stored at 84 and the dimensions at 88 and 90: 1000 + 40
                // × 30 = 2200, one byte per pixel.
                return patch(
                    text("KodakCommonInfo ") + fill(600), 84, le16(1000) + le16(0) + le16(40) + le16(30));
            },
            file(FileInf::ftKodakCommonInfoRAW, 2200) },
        { "KodakDC2", &ContentRecognizerKodakDC2::create,
            [] {
                // The size is the little-endian number at 6, behind the six leading bytes. The two
                // bytes at 28 must also match.
                return patch(
                    Bytes { 1, 0x20, 1, 0, 0, 0 } + le32(70000) + fill(600), 28, Bytes { 0xFF, 0xFF });
            },
            file(FileInf::ftDC2, 70000) },
        { "KodakDC2WithoutMark", &ContentRecognizerKodakDC2::create,
            [] {
                // Differs from the row above in the last bit of the mark alone, which shows that
                // both of its bytes are compared.
                return patch(
                    Bytes { 1, 0x20, 1, 0, 0, 0 } + le32(70000) + fill(600), 28, Bytes { 0xFF, 0xFE });
            },
            std::nullopt },
        { "MrwSample", &ContentRecognizerMinoltaMRW::create, [&] { return mrw; },
            file(FileInf::ftMRW, mrw.size()) },
        { "MrwTwelveBits", &ContentRecognizerMinoltaMRW::create,
            [] {
                // Dimensions stand at 24 and 26, the bits per pixel at 32. The size is 8 bytes of
                // mark and length, the 100 from the header and 10 × 10 × 12 / 8 = 150 bytes of
                // pixels.
                return patch(
                    patch(Bytes { 0, 'M', 'R', 'M' } + be32(100) + fill(600), 24, be16(10) + be16(10)), 32,
                    Bytes { 12 });
            },
            file(FileInf::ftMRW, 258) },
        { "MrwRoundsUpToBytes", &ContentRecognizerMinoltaMRW::create,
            [] {
                // 3 × 1 × 12 = 36 bits are 4.5 bytes. Rounding down would give 112 instead of 113.
                return patch(patch(Bytes { 0, 'M', 'R', 'M' } + be32(100) + fill(600), 24, be16(3) + be16(1)),
                    32, Bytes { 12 });
            },
            file(FileInf::ftMRW, 100 + 8 + 5) },
        { "SinarLargestEnd", &ContentRecognizerSinarIA::create,
            [] {
                // The entries end at 150 and 60. The larger end is listed first, so taking the
                // last entry's end would fail.
                return sinar({ { 100, 50 }, { 40, 20 } }, 2);
            },
            file(FileInf::ftIA, 150) },
        { "Sinar32Entries", &ContentRecognizerSinarIA::create,
            [] {
                // The highest accepted count. The entries all end at 500 + 700 = 1200.
                return sinar(std::vector<std::pair<uint32_t, uint32_t>>(32, { 500, 700 }), 32);
            },
            file(FileInf::ftIA, 1200) },
        { "Sinar33Entries", &ContentRecognizerSinarIA::create,
            [] {
                // One entry more than the row above, with the same contents, so the count alone
                // causes the rejection.
                return sinar(std::vector<std::pair<uint32_t, uint32_t>>(33, { 500, 700 }), 33);
            },
            std::nullopt },
        { "SinarNoEntries", &ContentRecognizerSinarIA::create, [] { return sinar({}, 0); }, std::nullopt },

        // Nikon NDF: the first EOI after the header, below the maximum size.
        { "NdfEoi", &ContentRecognizerNikonNDF::create,
            [] {
                // The marker at 50 lies before the header's end at 100 and must be skipped. The
                // one at 150 counts, and its two bytes belong to the file.
                return patch(patch(text("NDF0") + be16(100) + fill(600), 50, Bytes { 0xFF, 0xD9 }), 150,
                    Bytes { 0xFF, 0xD9 });
            },
            file(FileInf::ftNDF, 152) },
        { "NdfEoiOnlyInHeader", &ContentRecognizerNikonNDF::create,
            [] {
                // Keeps only the marker inside the header, so a search starting at 0 would wrongly
                // report 52.
                return patch(text("NDF0") + be16(100) + fill(600), 50, Bytes { 0xFF, 0xD9 });
            },
            std::nullopt },
        { "NdfEoiEndingAtMaximum", &ContentRecognizerNikonNDF::create,
            [] {
                // The marker's last byte is the last one allowed, so the size equals the maximum
                // and is still accepted.
                return patch(text("NDF0") + be16(100), MaxRaw - 2, Bytes { 0xFF, 0xD9 });
            },
            file(FileInf::ftNDF, MaxRaw) },
        { "NdfEoiCrossingMaximum", &ContentRecognizerNikonNDF::create,
            [] {
                // One byte later than in the row above, the marker would end at MaxRaw + 1 and is
                // no longer found.
                return patch(text("NDF0") + be16(100), MaxRaw - 1, Bytes { 0xFF, 0xD9 });
            },
            std::nullopt },

        // QuickTake: the parser's size; a failed parse is no file.
        { "QuickTakeSize", &ContentRecognizerAppleQuickTake::create,
            [] { return patch(text("qktk") + fill(4) + be32(100) + fill(800), 108, be32(600)); },
            file(FileInf::ftQTK, 712) },
        { "QuickTakeWithoutSize", &ContentRecognizerAppleQuickTake::create,
            [] {
                // The buffer holds 1204 bytes, so the expected 1000 cannot be mistaken for the end
                // of the data.
                return patch(
                    text("qktn") + fill(1200), 564, Bytes { 0x7F, 0xFF, 0x7F, 0xFF, 0, 0 } + be32(300));
            },
            file(FileInf::ftQTK, 1000) },
        { "QuickTakeFailedParse", &ContentRecognizerAppleQuickTake::create,
            [] { return text("qktk") + fill(4) + be32(0x100000) + fill(800); }, std::nullopt },
    };

    for (const Case& test : cases) {
        // Adds the row's name to a failure message, since all rows share one assertion.
        SCOPED_TRACE(test.name);
        // The candidate is a temporary and is freed before the next row builds its own. A failed
        // row does not stop the others.
        EXPECT_EQ(recognize(test.recognizer, test.bytes()), test.expected);
    }
}

TEST(ContentRecognizersRawTest, RafSizeAlikeWithAndWithoutSearchDatabase)
{
    // With reassembly on a search database answers the view's find; a picture signature far
    // behind the header's tail must not count as one inside it.
    const Bytes raf = rawSample("fujifilm_raf") + fill(5000, 0x11);
    TestViews::MemoryDataView plain(raf, 512, 1 << 20);
    const Found without = recognize(&ContentRecognizerFujifilmRAF::create, plain);
    // The 5000 bytes of filler must not count. This result is the reference for the second run, so
    // the test stops if it is wrong.
    ASSERT_EQ(without, file(FileInf::ftRAF, 2005));

    // A second view of the same bytes keeps the first run free of the database.
    TestViews::MemoryDataView source(raf, 512, 1 << 20);
    auto database = std::make_shared<Utils::DataViewSearchDb>();
    const uint8_t signature[] = { 0xFF, 0xD8, 0xFF };
    // The signature has to be registered, or the second run would not test the database's answers.
    ASSERT_GE(database->registerPattern(signature, 3), 0);
    source.setSearchDb(database);
    // The subset covers the whole source and points to it, so the source has to outlive it.
    Utils::SubsetDataView candidate(&source, 0, source.size());
    EXPECT_EQ(recognize(&ContentRecognizerFujifilmRAF::create, candidate), without);
}

TEST(ContentRecognizersRawTest, CrwTableEndTest)
{
    // The root table of the sample closes it; a table of a sub-heap does not count.
    const Bytes crw = rawSample("canon_crw");
    TestViews::MemoryDataView view(crw, 512, 1 << 20);
    ContentRecognizerCanonCRW recognizer(&view);
    // Set by hand because isTableEnd is called without analyzing first. It is both the header's
    // length and the heap's start, from which table offsets count.
    recognizer.FHeaderLength = 26;
    // The position is that of the table's four-byte offset, which fills the end of the sample.
    EXPECT_TRUE(recognizer.isTableEnd(crw.size() - 4));
    // Tries each byte position in the heap before the real one, aligned or not, so a chance match
    // would show up with its position.
    for (uint64_t position = 26; position < crw.size() - 4; ++position)
        EXPECT_FALSE(recognizer.isTableEnd(position)) << position;
    EXPECT_FALSE(recognizer.isTableEnd(10)); // before the heap
    // A read at the end of the view must raise an error and not pass for a plain "no table here".
    EXPECT_THROW(recognizer.isTableEnd(view.size()), Utils::DataAccessError);
}

// A read error must leave analyze as an exception; otherwise unreadable data would look like data
// of another type.
TEST(ContentRecognizersRawTest, UnreadableHeaderPassesOut)
{
    // Each head is little more than the signature its recognizer looks for, enough to get as far
    // as reading further fields.
    const std::vector<std::pair<Factory, Bytes>> heads {
        { &ContentRecognizerPhaseOneRawTIF::create, text("IIII") },
        { &ContentRecognizerFujifilmRAF::create, text("FUJIFILMCCD-RAW ") },
        { &ContentRecognizerKodakCommonInfoRAW::create, text("KodakCommonInfo ") },
        { &ContentRecognizerKodakDC2::create, Bytes { 1, 0x20, 1, 0, 0, 0 } },
        { &ContentRecognizerMinoltaMRW::create, Bytes { 0, 'M', 'R', 'M' } },
        { &ContentRecognizerNikonNDF::create, text("NDF0") },
        { &ContentRecognizerSinarIA::create, text("PWAD") },
    };
    for (const auto& [factory, head] : heads) {
        TestViews::MemoryDataView view(head, 512, 1 << 20);
        // The failing range begins at 4, so the reads of the header fields behind the first four
        // bytes hit it.
        view.failReads(4, 512);
        EXPECT_THROW(factory(&view)->analyze(), Utils::DataAccessError);
    }
}
