// Tests of FileInf::TiffAnalyzer: every classification row and the size rule of each type, on
// TIFF structures made by the test writer.
#include "fileinf/src/TiffAnalyzer.h"

#include "fileinf/src/TiffIFD.h"
#include "fileinf/src/TiffParser.h"
#include "fileinf/tests/TiffWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

using namespace FileInf;
using TiffTest::TiffWriter;

namespace {

// Builds small TIFF files in memory and checks the type and size the analyzer derives from them. A
// Setup describes a file, build() lays it out at fixed offsets, and the bytes pass through a
// memory view and TiffParser, which must have parsed them before TiffAnalyzer is constructed. The
// table test checks types and, where tiffdump is available, compares the directory chain with
// libtiff's reading. The size tests go through analyze() and append trailers or images behind the
// structure, so their numbers depend on build() ending its strip at 1016. Types whose rules need
// other tags write their own directories.
struct Setup {
    std::string make {};
    std::string model {};
    std::string software {};
    // Counts IFD0, so 1 means that its next-directory link is 0.
    uint32_t rootIFDs = 1;
    bool image = true; // StripOffsets in IFD0
    bool dateOriginal = false; // 36867 in IFD0
    std::vector<uint16_t> flags {}; // tags present as plain SHORT entries
    std::string pkts {}; // 34310 text
    bool asiSubIFD = false; // 34954 with a directory
};

// Fixed layout: IFD0 at 8, further root directories from 400 in steps of 40, the sub-directory at
// 600, the strip at 1000 to 1016. Up to six root directories stay clear of 600. The size tests
// rely on these positions.
std::vector<uint8_t> build(const Setup& s)
{
    TiffWriter w;
    w.header(8);
    std::vector<TiffWriter::Tag> tags;
    if (!s.make.empty())
        tags.push_back(w.ascii(271, s.make));
    if (!s.model.empty())
        tags.push_back(w.ascii(272, s.model));
    if (s.image) {
        tags.push_back(w.longs(273, { 1000 }));
        tags.push_back(w.longs(279, { 16 }));
    }
    if (!s.software.empty())
        tags.push_back(w.ascii(305, s.software));
    if (!s.pkts.empty())
        tags.push_back(w.ascii(34310, s.pkts));
    // Points at the directory written at 600 below; that one is reached through this tag and is
    // not part of the root chain.
    if (s.asiSubIFD)
        tags.push_back(w.longs(34954, { 600 }));
    if (s.dateOriginal)
        tags.push_back(w.ascii(36867, "2020:01:02 03:04:05"));
    for (uint16_t flag : s.flags)
        tags.push_back(w.shorts(flag, { 1 }));
    // TIFF wants the entries of a directory in ascending tag order. The flags are appended last
    // whatever their number, for example 34303 behind 34954, so the list is sorted before it is
    // written.
    std::sort(tags.begin(), tags.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    w.ifd(8, tags, s.rootIFDs > 1 ? 400 : 0);
    // Each directory links to the next and the last one carries 0, which ends the chain: three
    // root directories stand at 8, 400 and 440.
    for (uint32_t i = 1; i < s.rootIFDs; ++i)
        w.ifd(400 + 40 * (i - 1), { w.shorts(256, { 1 }) }, i + 1 < s.rootIFDs ? 400 + 40 * i : 0);
    if (s.asiSubIFD)
        w.ifd(600, { w.shorts(256, { 2 }) });
    // Written even when IFD0 has no strip tags, so the file reaches 1016 in both cases.
    w.putBytes(1000, std::vector<uint8_t>(16, 0x11));
    return w.bytes();
}

// Neighbouring rows differ in few fields, to show which one decides. 50706 gives DNG although the
// Make is one that otherwise leads to NEF, and the same Make changes its type with the number of
// root directories, a missing image or a missing 36867.
struct ClassCase {
    const char* name;
    Setup setup;
    EFileType type;
};

// Must stay above ClassCases: objects at namespace scope are initialised in order of definition
// within a file, and the table copies this string. The one-word Make in the DCR row follows
// different rules.
const std::string Kodak = "Eastman Kodak Company";

// clang-format off
const ClassCase ClassCases[] = {
    { "DNG", { .make = "Nikon", .flags = { 50706 } }, ftDNG },
    { "CR2", { .make = "Canon", .flags = { 50648 } }, ftCR2 },
    { "STI", { .flags = { 50453 } }, ftSTI },
    { "ARW", { .model = "DSLR-A100", .flags = { 50740 } }, ftARW },
    { "SR2", { .model = "DSC-R1", .flags = { 50740 } }, ftSR2 },
    { "CanonTIFF", { .make = "Canon" }, ftTIFF },
    { "KDCNoImage", { .make = Kodak, .image = false }, ftKDC },
    { "K25", { .make = Kodak, .software = "DC25 v1", .dateOriginal = true }, ftK25 },
    { "KDCDated", { .make = Kodak, .dateOriginal = true }, ftKDC },
    { "KDCUndated", { .make = Kodak }, ftKDC },
    { "KodakTwoIFDs", { .make = Kodak, .rootIFDs = 2 }, ftTIFF },
    { "3FR", { .make = "Hasselblad" }, ft3FR },
    { "FFF", { .make = "Hasselblad", .rootIFDs = 2 }, ftFFF },
    { "JVC", { .make = "JVC" }, ftTIFF },
    { "DCR", { .make = "Kodak", .dateOriginal = true }, ftDCR },
    { "KodakUndated", { .make = "Kodak" }, ftTIFF },
    { "KonicaMinolta", { .make = "KONICA MINOLTA" }, ftTIFF },
    { "MEF", { .make = "Mamiya-OP Co.,Ltd." }, ftMEF },
    { "Minolta", { .make = "Minolta Co., Ltd." }, ftTIFF },
    { "NRW", { .make = "NIKON CORPORATION", .image = false }, ftNRW },
    { "NEF", { .make = "NIKON CORPORATION" }, ftNEF },
    { "NikonTwoIFDs", { .make = "NIKON", .rootIFDs = 2 }, ftTIFF },
    { "NoMakePlain", { }, ftTIFF },
    { "NoMake85FF", { .flags = { 34303 } }, ftTIFF },
    { "MOS", { .pkts = "PKTS" }, ftMOS },
    { "MOSReversed", { .pkts = "stkp" }, ftMOS },
    { "NoMakeTwoIFDs", { .rootIFDs = 2 }, ftTIFF },
    { "NoMakeFFF", { .rootIFDs = 3 }, ftFFF },
    { "Olympus", { .make = "OLYMPUS IMAGING CORP." }, ftTIFF },
    { "PEF", { .make = "PENTAX Corporation" }, ftPEF },
    { "PhaseOne", { .make = "Phase One A/S" }, ftTIFF },
    { "SamsungPEF", { .make = "SAMSUNG TECHWIN" }, ftPEF },
    { "ERF", { .make = "SEIKO EPSON CORP." }, ftERF },
    { "SonyOneIFD", { .make = "  sony" }, ftTIFF },
    { "SRF", { .make = "SONY", .rootIFDs = 2 }, ftSRF },
    { "SonyTwoWords", { .make = "SONY CORP", .rootIFDs = 2 }, ftTIFF },
    { "HDR", { .asiSubIFD = true }, ftHDR },
    { "HDRPKTS", { .flags = { 34303 }, .pkts = "PKTS", .asiSubIFD = true }, ftHDR },
    { "MOSWithASI", { .flags = { 34303, 34306 }, .pkts = "PKTS", .asiSubIFD = true }, ftMOS },
    { "ASIPKTSWithout85FF", { .pkts = "PKTS", .asiSubIFD = true }, ftTIFF },
    { "UnknownMake", { .make = "Fantasy Cameras" }, ftTIFF },
    { "LeicaIsTIFF", { .make = "Leica Camera AG" }, ftTIFF },
};
// clang-format on

void PrintTo(const ClassCase& c, std::ostream* out) { *out << c.name; }

class TiffAnalyzerTableTest : public testing::TestWithParam<ClassCase> { };

// The main chain as libtiff's tiffdump reads it: "offset:entries" per directory; nothing when
// tiffdump is not installed.
std::optional<std::string> tiffdumpChain(const std::vector<uint8_t>& bytes, const std::string& name)
{
    // A static, so the shell is asked once per process and not for each row.
    static const bool installed = std::system("command -v tiffdump >/dev/null 2>&1") == 0;
    if (!installed)
        return std::nullopt;
    // The case name keeps the files of different rows apart when they run at the same time.
    const std::filesystem::path path = std::filesystem::temp_directory_path()
        / ("kn_tiff_" + name + "_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed())
            + ".tif");
    {
        // The enclosing block closes the stream, so the data is on disk before tiffdump opens the
        // file.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const std::string command = "tiffdump '" + path.string() + "' 2>/dev/null";
    // If popen fails the pointer is null: the loop below is skipped, pclose is not called, and the
    // empty chain then fails the comparison.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string chain;
    char line[4096];
    // -1 means that no directory line has been seen, so output before the first one is not counted
    // as entries.
    int entries = -1;
    while (pipe && fgets(line, sizeof line, pipe.get())) {
        unsigned long offset = 0;
        int number = 0;
        if (std::sscanf(line, "Directory %d: offset %lu", &number, &offset) == 2) {
            // A directory's count is known only when the next one starts, so it is appended here.
            // Two entries at 8 and one at 400 come out as "8:2 400:1".
            if (entries >= 0)
                chain += std::to_string(entries) + " ";
            chain += std::to_string(offset) + ":";
            entries = 0;
        } else if (entries >= 0 && std::strstr(line, ") ") && std::strchr(line, '<')) {
            // An entry line shows its tag number in parentheses and its values between angle
            // brackets; other lines are passed over.
            ++entries;
        }
    }
    // The last directory has no successor to trigger the append above.
    if (entries >= 0)
        chain += std::to_string(entries);
    // pclose waits for tiffdump to exit, so the file is removed only when nothing reads it any
    // more.
    pipe.reset();
    std::filesystem::remove(path);
    return chain;
}

} // namespace

TEST_P(TiffAnalyzerTableTest, Classifies)
{
    const ClassCase& c = GetParam();
    TestViews::MemoryDataView view(build(c.setup), 1, 1u << 20);
    TiffParser reader(view, 0);
    // A partial parse is good enough here; only psFailed leaves nothing to classify.
    ASSERT_NE(reader.parse(), psFailed);
    TiffAnalyzer analyzer(reader);
    EXPECT_TRUE(analyzer.typeFound());
    EXPECT_TRUE(analyzer.trueTiffHeader());
    EXPECT_EQ(analyzer.fileType(), c.type) << analyzer.classificationPath();

    // libtiff reads the written file the same way.
    const std::optional<std::string> dumped = tiffdumpChain(view.bytes(), c.name);
    // The type checks above have already run, and a failure among them still counts although the
    // rest is skipped.
    if (!dumped)
        GTEST_SKIP() << "tiffdump is not installed: classified, but not checked against libtiff";
    // Same "offset:entries" form as tiffdumpChain. tiffdump follows the next-directory links, so
    // the sub-directory at 600 must not turn up among FIFDs either.
    std::string chain;
    for (const auto& ifd : reader.file()->FIFDs)
        chain += (chain.empty() ? "" : " ") + std::to_string(ifd->FOffset) + ":"
            + std::to_string(ifd->FTags.size());
    EXPECT_EQ(chain, *dumped);
}

INSTANTIATE_TEST_SUITE_P(Rows, TiffAnalyzerTableTest, testing::ValuesIn(ClassCases),
    [](const auto& info) { return std::string(info.param.name); });

// Leading blanks and letter case do not matter, but the words do: one more word can turn a known
// maker into an unknown one. Unknown text comes back lowered behind "UNHANDLED: ".
TEST(TiffAnalyzerTest, NormalizeMake)
{
    EXPECT_EQ(TiffAnalyzer::normalizeMake("  sony"), "Sony");
    EXPECT_EQ(TiffAnalyzer::normalizeMake("SONY CORP"), "UNHANDLED: sony corp");
    EXPECT_EQ(TiffAnalyzer::normalizeMake("NIKON CORPORATION"), "Nikon");
    EXPECT_EQ(TiffAnalyzer::normalizeMake("Canon"), "Canon");
    EXPECT_EQ(TiffAnalyzer::normalizeMake("si0"), "SI0");
    // Lowered by ASCII rules only: a dotted capital I stays as it is.
    EXPECT_EQ(TiffAnalyzer::normalizeMake("P\xC4\xB0NTAX"), "UNHANDLED: p\xC4\xB0ntax");
}

namespace {

// Plain copies of the answers, so a test can look at them after the view, reader and analyzer are
// gone.
struct Analysis {
    bool typeFound;
    bool sizeFound;
    EFileType type;
    uint64_t size;
};

Analysis analyze(const std::vector<uint8_t>& bytes)
{
    TestViews::MemoryDataView view(bytes, 1, 1u << 20);
    TiffParser reader(view, 0);
    // An ASSERT macro cannot be used in a function that returns a value, so a failed parse is
    // recorded and the analysis goes on.
    EXPECT_NE(reader.parse(), psFailed);
    TiffAnalyzer analyzer(reader);
    return { analyzer.typeFound(), analyzer.sizeFound(), analyzer.fileType(), analyzer.fileSize() };
}

// A JPEG of 20 bytes: SOI, one COM segment, EOI.
std::vector<uint8_t> tinyJPEG()
{
    // The segment length 0x000C counts its own two bytes and the ten letters. With SOI, the COM
    // marker and EOI that makes 2 + 2 + 12 + 2 = 18 bytes.
    return { 0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x0C, 'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 0xFF,
        0xD9 };
}

} // namespace

TEST(TiffAnalyzerTest, PlainTIFFSizeAndTrailer)
{
    // With an empty Setup the strip's end, 1000 + 16, is the size. The 8-byte trailer at 2000 then
    // moves it to 2008 across the zeros between, while the zeros behind it do not count.
    std::vector<uint8_t> bytes = build({});
    EXPECT_EQ(analyze(bytes).size, 1016u);
    bytes.resize(3000, 0);
    const std::string trailer = "cbipcbbl";
    std::copy(trailer.begin(), trailer.end(), bytes.begin() + 2000);
    const Analysis a = analyze(bytes);
    EXPECT_TRUE(a.sizeFound);
    EXPECT_EQ(a.size, 2008u);
}

TEST(TiffAnalyzerTest, CanonStepTakesJPEGsAndRoundsTo16)
{
    std::vector<uint8_t> bytes = build({ .make = "Canon" });
    // Leaves a gap of 84 zero bytes after the strip, which the search for a JPEG has to cross. The
    // end at 1118 is rounded up to 1120, two bytes past the data supplied.
    bytes.resize(1100, 0);
    const auto jpeg = tinyJPEG();
    bytes.insert(bytes.end(), jpeg.begin(), jpeg.end()); // 1100 .. 1118
    const Analysis a = analyze(bytes);
    EXPECT_EQ(a.type, ftTIFF);
    EXPECT_EQ(a.size, 1120u);
}

TEST(TiffAnalyzerTest, PhaseOneTrailer)
{
    std::vector<uint8_t> bytes = build({ .make = "Phase One" });
    // The trailer is the last 16 bytes, starting 538308 after the strip's end, and 0x3E is its
    // final byte. The size includes the whole trailer: 1016 + 538324 = 539340.
    bytes.resize(1016 + 538308 + 16, 0);
    bytes[1016 + 538308 + 15] = 0x3E;
    EXPECT_EQ(analyze(bytes).size, 1016u + 538324);
}

TEST(TiffAnalyzerTest, DNGTakesOneJPEG)
{
    std::vector<uint8_t> bytes = build({ .flags = { 50706 } });
    // The JPEG follows 184 zero bytes and ends at 1218. That end is the size as it stands, without
    // the rounding to 16 of the Canon step.
    bytes.resize(1200, 0);
    const auto jpeg = tinyJPEG();
    bytes.insert(bytes.end(), jpeg.begin(), jpeg.end());
    const Analysis a = analyze(bytes);
    EXPECT_EQ(a.type, ftDNG);
    EXPECT_EQ(a.size, 1200u + jpeg.size());
}

TEST(TiffAnalyzerTest, CR2OptionalData)
{
    std::vector<uint8_t> bytes = build({ .make = "Canon", .flags = { 50648 } });
    // At 1016: "CANON OPTIONAL DATA", its length 100 at +24, then a second block ending FF D9.
    const std::string tag = "CANON OPTIONAL DATA";
    bytes.resize(1016 + 128 + 64, 0);
    std::copy(tag.begin(), tag.end(), bytes.begin() + 1016);
    // Lowest byte of a big-endian 32-bit length. The block takes 24 bytes, the 4 of the length and
    // 100 of data, 128 in all, which puts the next block at 1016 + 128 = 1144.
    bytes[1016 + 24 + 3] = 100;
    std::copy(tag.begin(), tag.end(), bytes.begin() + 1144);
    // The second block leaves its length at zero, so its end comes from the marker: 1144 + 40 + 2
    // = 1186.
    bytes[1144 + 40] = 0xFF;
    bytes[1144 + 41] = 0xD9;
    const Analysis a = analyze(bytes);
    EXPECT_EQ(a.type, ftCR2);
    EXPECT_EQ(a.size, 1144u + 42);
}

TEST(TiffAnalyzerTest, NEFTrailerWithin32768)
{
    std::vector<uint8_t> bytes = build({ .make = "NIKON" });
    // The trailer starts 18984 bytes after the strip's end, much further than in the plain TIFF
    // test, and must still be found.
    bytes.resize(30000, 0);
    const std::string trailer = "cbipcbbl";
    std::copy(trailer.begin(), trailer.end(), bytes.begin() + 20000);
    EXPECT_EQ(analyze(bytes).size, 20008u);
}

TEST(TiffAnalyzerTest, SRFAddsTheFirstStripCount)
{
    // The size of 430 lies below the strip's end at 1016: this type has its own rule and does not
    // use the strip's position.
    const Analysis a = analyze(build({ .make = "SONY", .rootIFDs = 2 }));
    EXPECT_EQ(a.type, ftSRF);
    EXPECT_TRUE(a.sizeFound);
    // structureEnd (the second root IFD at 400: 400 + 14) + 16.
    EXPECT_EQ(a.size, 414u + 16);
}

namespace {

// Makes a file whose 50740 entry leads to a block at 2000: four signature bytes, then k at 2004,
// then the word a at k bytes after 2004. With k = 8 that word is at 2012.
std::vector<uint8_t> sony(uint32_t k, uint32_t a, const std::string& model = "DSLR-A100")
{
    TiffWriter w;
    w.header(8);
    // DNGPrivateData holds the block's position in line.
    w.ifd(8, { w.ascii(272, model), w.longs(330, { 5000 }), w.raw(50740, 1, 4, 2000) });
    w.putBytes(2000, std::vector<uint8_t> { 0x00, 0x4D, 0x52, 0x49 });
    w.put32(2004, k);
    // Skipped when the word would end past byte 512 of the block: k = 508 gives 516, so the size
    // word is not written at all.
    if (4 + k + 4 <= 512)
        w.put32(2000 + 4 + k, a);
    // The sub-directory's place holds no directory, so the block's size counts.
    w.bytes().resize(5100, 0);
    return w.bytes();
}

} // namespace

TEST(TiffAnalyzerTest, SonyRule)
{
    // The block's size word is added to the sub-directory offset in tag 330: 5000 + 1000 = 6000.
    Analysis a = analyze(sony(8, 1000));
    EXPECT_EQ(a.type, ftARW);
    EXPECT_TRUE(a.sizeFound);
    EXPECT_EQ(a.size, 6000u);
    // A size word of 268435456 is refused, and no size is reported.
    EXPECT_FALSE(analyze(sony(8, 0x10000000)).sizeFound);
    // The size word would lie behind the 512 bytes read.
    EXPECT_FALSE(analyze(sony(508, 1000)).sizeFound);
    // The same block under another model name gives 32768 instead of 6000.
    EXPECT_EQ(analyze(sony(8, 1000, "DSLR-A380")).size, 32768u);
}

TEST(TiffAnalyzerTest, SonyRuleWithSubIFDs)
{
    TiffWriter w;
    w.header(8);
    w.ifd(8, { w.ascii(272, "DSLR-A700"), w.longs(330, { 300 }), w.shorts(50740, { 1 }) });
    // Here the sub-directory is real, so its strip sets the size, 1000 + 500, and 50740 holds a
    // plain number instead of leading to a block.
    w.ifd(300, { w.longs(273, { 1000 }), w.longs(279, { 500 }) });
    w.bytes().resize(1500, 0);
    const Analysis a = analyze(w.bytes());
    EXPECT_EQ(a.type, ftARW);
    EXPECT_EQ(a.size, 1500u);
}

TEST(TiffAnalyzerTest, KDCRule)
{
    TiffWriter w;
    w.header(8);
    // Three LONGs take 12 bytes and do not fit the 4-byte value field, so 100 is the place where
    // the offsets are stored and not a strip offset. The expected size is 100 + 3.
    w.ifd(8, { w.ascii(271, "Eastman Kodak Company"), w.raw(273, 4, 3, 100), w.longs(279, { 3 }) });
    w.bytes().resize(200, 0);
    EXPECT_EQ(analyze(w.bytes()).size, 103u);
}

TEST(TiffAnalyzerTest, DCRRule)
{
    TiffWriter w;
    w.header(8);
    // The strip length 600 counts as 1024, and 4096 more are added: 6120 in all, although the
    // buffer holds just 1600 bytes.
    w.ifd(8,
        { w.ascii(271, "Kodak"), w.shorts(259, { 65000 }), w.longs(273, { 1000 }), w.longs(279, { 600 }),
            w.ascii(36867, "2001:01:01 00:00:00") });
    w.bytes().resize(1600, 0);
    const Analysis a = analyze(w.bytes());
    EXPECT_EQ(a.type, ftDCR);
    EXPECT_EQ(a.size, 1000u + 1024 + 4096);
}

TEST(TiffAnalyzerTest, DCRSizeOf4GiBIsNotFound)
{
    TiffWriter w;
    w.header(8);
    // 0xFFFF0000 + 0x20000 is 0x100010000, past 32 bits; a sum cut to 32 bits would pass as 65536.
    // The type must be found all the same.
    w.ifd(8,
        { w.ascii(271, "Kodak"), w.shorts(259, { 65000 }), w.longs(273, { 0xFFFF0000u }),
            w.longs(279, { 0x20000 }), w.ascii(36867, "2001:01:01 00:00:00") });
    const Analysis a = analyze(w.bytes());
    EXPECT_TRUE(a.typeFound);
    EXPECT_FALSE(a.sizeFound);
}

TEST(TiffAnalyzerTest, HasselbladRule)
{
    // The strip count follows the given data, so the strip ends at 1000 plus its length.
    const auto build3FR = [](const std::vector<uint8_t>& strip) {
        TiffWriter w;
        w.header(8);
        w.ifd(8,
            { w.ascii(271, "Hasselblad"), w.shorts(259, { 7 }), w.longs(273, { 1000 }),
                w.longs(279, { uint32_t(strip.size()) }) });
        w.putBytes(1000, strip);
        return w.bytes();
    };
    // A complete JPEG: its end (1018) rounded up to 512.
    EXPECT_EQ(analyze(build3FR(tinyJPEG())).size, 1024u);
    // A JPEG that fails (DAC after SOI), with FF D9 FF FF FF FF at 1500: 1502 rounded to 2048.
    std::vector<uint8_t> broken { 0xFF, 0xD8, 0xFF, 0xCC, 0x00, 0x04, 0, 0 };
    // Puts the end marker at strip byte 700, which is file offset 1700; the position after it,
    // 1702, rounds up to 2048.
    broken.resize(700, 0);
    for (uint8_t b : { 0xFF, 0xD9, 0xFF, 0xFF, 0xFF, 0xFF })
        broken.push_back(b);
    broken.resize(900, 0);
    EXPECT_EQ(analyze(build3FR(broken)).size, 2048u);
    // Neither: the strip's end.
    std::vector<uint8_t> plain(700, 0x22);
    // This end is taken without rounding, unlike the two JPEG cases.
    EXPECT_EQ(analyze(build3FR(plain)).size, 1700u);
}

TEST(TiffAnalyzerTest, ORFRule)
{
    TiffWriter w;
    // Signature and directory offset are written by hand because this type does not start with the
    // ordinary TIFF header.
    w.putBytes(0, std::string("IIRO"));
    w.put32(4, 8);
    // Two adjoining strips, 1000 to 3000 and 3000 to 3100; the second one sets the end the rule
    // starts from.
    w.ifd(8, { w.ascii(272, "C5060WZ"), w.longs(273, { 1000, 3000 }), w.longs(279, { 2000, 100 }) });
    const auto jpeg = tinyJPEG();
    w.putBytes(9192 + 100, jpeg);
    const Analysis a = analyze(w.bytes());
    EXPECT_EQ(a.type, ftORF);
    // fileEnd 3100: 1000 + (2100 rounded up to 4096) + 4096 = 9192, then the JPEG 100 bytes
    // further.
    EXPECT_EQ(a.size, 9192u + 100 + jpeg.size());
}

namespace {

std::vector<uint8_t> panasonic(const std::string& version, bool inlineOffset, uint32_t width, uint32_t height)
{
    TiffWriter w;
    // The length is passed because the text ends in a NUL, which the one-argument constructor
    // would drop.
    w.putBytes(0, std::string("IIU\0", 4));
    w.put32(4, 8);
    std::vector<TiffWriter::Tag> tags { w.undefined(1, std::vector<uint8_t>(version.begin(), version.end())),
        w.longs(2, { width }), w.longs(3, { height }) };
    // Compared as text, character by character: "0200" sorts before "03" and "0310" after it. The
    // old form carries strip tags as well.
    if (version < "03") {
        tags.push_back(w.shorts(45, { 3 }));
        tags.push_back(w.longs(273, { 1000 }));
        tags.push_back(w.longs(279, { 1750 }));
    }
    // One LONG fits the entry's value field, two need 8 bytes and are stored elsewhere. The tags
    // are added in ascending order, so no sort is needed.
    tags.push_back(inlineOffset ? w.longs(280, { 1000 }) : w.longs(280, { 1000, 0 }));
    w.ifd(8, tags);
    return w.bytes();
}

} // namespace

TEST(TiffAnalyzerTest, PanasonicRules)
{
    // 700 x 160 x 8 / 7 = 128000 bytes of image, rounded up to 131072 and added to the offset 1000
    // from tag 280.
    Analysis a = analyze(panasonic("0310", true, 700, 160));
    EXPECT_EQ(a.type, ftRW2);
    EXPECT_TRUE(a.sizeFound);
    EXPECT_EQ(a.size, 1000u + 131072); // 128000 rounded up to 16384
    a = analyze(panasonic("0200", true, 7, 16));
    EXPECT_EQ(a.type, ftLeicaPanasonicRAW);
    EXPECT_EQ(a.size, 2048u); // 1000 + 1000, rounded up to 512
    // Same picture, but tag 280 holds two values and is no longer inline, so the size is not
    // found.
    EXPECT_FALSE(analyze(panasonic("0310", false, 700, 160)).sizeFound);
    // 70000 × 70000 × 8 / 7 passes 4 GiB: computed in 64 bits and not found.
    a = analyze(panasonic("0310", true, 70000, 70000));
    EXPECT_TRUE(a.typeFound);
    EXPECT_FALSE(a.sizeFound);
}

TEST(TiffAnalyzerTest, UnhandledSignature)
{
    TiffWriter w;
    // No TIFF header is written; readFile is given the signature, byte order and directory
    // position instead.
    w.ifd(12, { w.shorts(1, { 1 }) });
    TestViews::MemoryDataView view(w.bytes(), 1, 1u << 20);
    TiffParser reader(view, 0);
    ASSERT_NE(reader.readFile(tsOlympusMakerNote, boLSB, 12), psFailed);
    TiffAnalyzer analyzer(reader);
    // Reading succeeds, yet this signature has no classification, so the analyzer reports neither
    // a type nor a valid result.
    EXPECT_FALSE(analyzer.typeFound());
    EXPECT_FALSE(analyzer.isValid());
}
