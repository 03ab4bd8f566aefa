// The document and archive recognizers that size files by their own walk: cabinets, compiled
// HTML help, RTF documents, Scratch 1.x projects and tar archives, on hand-made headers and on
// files made by tar, gcab and pandoc.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerCHM.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerCabinet.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerRTF.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerScratch1.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerTapeArchive.h"

#include "contentrecognition/tests/SparseDataView.h"
#include "contentrecognition/tests/WalkRecognizerTesting.h"
#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace ContentRecognition;
using namespace WalkTesting;

namespace {

using Bytes = std::vector<uint8_t>;

void putBE32(Bytes& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (24 - 8 * i));
}

void putLE(Bytes& bytes, size_t at, uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[at + i] = uint8_t(value >> (8 * i));
}

void putText(Bytes& bytes, size_t at, const std::string& text)
{
    std::memcpy(bytes.data() + at, text.data(), text.size());
}

Bytes text(const std::string& value) { return Bytes(value.begin(), value.end()); }

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/// An RTF document whose closing brace is its byte number `length`.
Bytes rtf(size_t length)
{
    Bytes bytes = text("{\\rtf1\\ansi {\\b bold} \\{ \\\\ ");
    bytes.resize(length - 1, 'x');
    bytes.push_back('}');
    return bytes;
}

/// A Scratch project without an info section whose object stream holds `count` fields.
Bytes scratch(uint32_t count, const Bytes& fields, size_t length = 2048)
{
    Bytes bytes(28, 0);
    putText(bytes, 0, "ScratchV02");
    const uint8_t tag[10] = { 0x4F, 0x62, 0x6A, 0x53, 0x01, 0x53, 0x74, 0x63, 0x68, 0x01 };
    std::memcpy(bytes.data() + 14, tag, 10);
    putBE32(bytes, 24, count);
    bytes = bytes + fields;
    bytes.resize(std::max(bytes.size(), length), 0);
    return bytes;
}

Bytes field(uint8_t tag, uint32_t n, size_t extra)
{
    Bytes bytes(5 + extra, 0);
    bytes[0] = tag;
    putBE32(bytes, 1, n);
    return bytes;
}

/// A ustar header block of a member of `size` bytes, its octal size written as given.
Bytes tarHeader(const std::string& size)
{
    Bytes bytes(512, 0);
    putText(bytes, 0, "notes/a.txt");
    putText(bytes, 100, "0000644");
    putText(bytes, 108, "0000000");
    putText(bytes, 116, "0000000");
    putText(bytes, 124, size);
    putText(bytes, 136, "13574400000");
    putText(bytes, 148, "011017");
    bytes[155] = ' ';
    bytes[156] = '0';
    putText(bytes, 257, "ustar");
    putText(bytes, 263, "00");
    return bytes;
}

/// A block that fails the header check (letters in the mode field).
Bytes foreignBlock() { return Bytes(512, 'Q'); }

Bytes zeros(size_t count) { return Bytes(count, 0); }

struct Case {
    const char* Name;
    std::function<Outcome()> Run;
    Outcome Expected;
};

} // namespace

TEST(DocumentWalkRecognizersTableTest, SizesAndRejections)
{
    using Cab = ContentRecognizerCabinet;
    using Chm = ContentRecognizerCHM;
    using Rtf = ContentRecognizerRTF;
    using Scratch = ContentRecognizerScratch1;
    using Tar = ContentRecognizerTapeArchive;

    Bytes cab(512, 0);
    putText(cab, 0, "MSCF");
    putLE(cab, 8, 5000, 4);
    auto chm = [](uint64_t section) {
        Bytes bytes(1024, 0);
        putText(bytes, 0, "ITSF");
        putLE(bytes, 56, section, 8);
        putLE(bytes, 0x60 + 8, 3000, 8);
        return bytes;
    };

    Bytes nested; // 30 arrays of one, each inside the one before, around a single field
    for (int i = 0; i < 30; ++i)
        nested = nested + field(20, 1, 0);
    nested.push_back(1);
    Bytes tooDeep;
    for (int i = 0; i < 40; ++i)
        tooDeep = tooDeep + field(20, 1, 0);
    tooDeep.push_back(1);

    const std::vector<Case> cases = {
        { "cabinet", [&] { return analyzeBytes<Cab>(cab); }, file(5000, FileInf::ftCAB) },
        { "chm", [&] { return analyzeBytes<Chm>(chm(0x60)); }, file(3000, FileInf::ftCHM) },
        // Header section 0 outside the data.
        { "chm section beyond the data", [&] { return analyzeBytes<Chm>(chm(0x100000)); }, threw() },
        // The length field's place would wrap around to the start of the data.
        { "chm section at the end of the offsets", [&] { return analyzeBytes<Chm>(chm(~uint64_t(0) - 3)); },
            none() },

        { "rtf with a CR LF NUL tail",
            [] {
                return analyzeBytes<Rtf>(rtf(1000) + Bytes { 0x0D, 0x0A, 0x00, 'x' });
            },
            file(1003, FileInf::ftRTF) },
        { "rtf with another tail",
            [] {
                return analyzeBytes<Rtf>(rtf(1000) + Bytes { 0x0D, 0x0A, 0x01, 'x' });
            },
            file(1000, FileInf::ftRTF) },
        // Data that ends right after the document ends it.
        { "rtf at the end of the data", [] { return analyzeBytes<Rtf>(rtf(1000)); },
            file(1000, FileInf::ftRTF) },
        { "rtf with half a tail at the end of the data",
            [] {
                return analyzeBytes<Rtf>(rtf(1000) + Bytes { 0x0D, 0x0A });
            },
            file(1000, FileInf::ftRTF) },
        { "rtf balanced in a later block", [] { return analyzeBytes<Rtf>(rtf(1700) + zeros(8)); },
            file(1700, FileInf::ftRTF) },
        // An escaped brace does not count; after an escaped backslash it does.
        { "rtf brace after one backslash",
            [] { return analyzeBytes<Rtf>(text("{\\rtf1 \\} x}") + zeros(8)); }, file(12, FileInf::ftRTF) },
        { "rtf brace after two backslashes",
            [] { return analyzeBytes<Rtf>(text("{\\rtf1 \\\\} x}") + zeros(8)); }, file(10, FileInf::ftRTF) },
        { "rtf opening brace after one backslash",
            [] { return analyzeBytes<Rtf>(text("{\\rtf1 \\{ x} y}") + zeros(8)); },
            file(12, FileInf::ftRTF) },
        { "rtf opening brace after two backslashes",
            [] { return analyzeBytes<Rtf>(text("{\\rtf1 \\\\{ x} y}") + zeros(8)); },
            file(16, FileInf::ftRTF) },
        // A byte of 0x80 or more is not part of the document.
        { "rtf cut by a high byte",
            [] { return analyzeBytes<Rtf>(text("{\\rtf1 {abc} d") + Bytes { 0xE9 } + text("f}}")); },
            file(14, FileInf::ftRTF) },
        { "rtf unbalanced up to the end of the data",
            [] { return analyzeBytes<Rtf>(text("{\\rtf1 {abc} def")); }, none() },

        // A walk that ends at 1000 is taken in whole sectors.
        { "scratch ending at 1000", [] { return analyzeBytes<Scratch>(scratch(1, field(9, 967, 0))); },
            file(1024, FileInf::ftSB) },
        { "scratch info section skipped",
            [] {
                Bytes bytes = scratch(1, field(9, 967, 0));
                bytes.insert(bytes.begin() + 14, 600, 0x77);
                putBE32(bytes, 10, 600);
                return analyzeBytes<Scratch>(bytes);
            },
            file(2048, FileInf::ftSB) },
        { "scratch without the object-stream tag",
            [] {
                Bytes bytes = scratch(1, field(9, 967, 0));
                bytes[19] = 'X';
                return analyzeBytes<Scratch>(bytes);
            },
            none() },
        { "scratch field tag 50",
            [] {
                return analyzeBytes<Scratch>(scratch(2, Bytes { 1, 50 }));
            },
            none() },
        { "scratch field tag 0", [] { return analyzeBytes<Scratch>(scratch(1, Bytes { 0 })); }, none() },
        { "scratch nested 30 deep", [&] { return analyzeBytes<Scratch>(scratch(1, nested)); },
            file(512, FileInf::ftSB) },
        // Nesting is bounded: a run of nesting tags fails instead of recursing once per byte.
        { "scratch nested 40 deep", [&] { return analyzeBytes<Scratch>(scratch(1, tooDeep)); }, none() },
        { "scratch fields past the end of the data",
            [] { return analyzeBytes<Scratch>(scratch(3, field(9, 5000, 0), 100)); }, threw() },

        { "tar member, two zero blocks, foreign data",
            [] {
                return analyzeBytes<Tar>(
                    tarHeader("00000000144") + Bytes(512, 'd') + zeros(1024) + foreignBlock());
            },
            file(2048, FileInf::ftTAR) },
        { "tar invalid first header",
            [] {
                Bytes header = tarHeader("00000000144");
                header[101] = 'x';
                return analyzeBytes<Tar>(header + zeros(2048));
            },
            none() },
        // The end of the data ends the archive, zero-filled space up to it included.
        { "tar before zeros up to the end of the data",
            [] { return analyzeBytes<Tar>(tarHeader("00000000144") + zeros(2560)); },
            file(3072, FileInf::ftTAR) },
        { "tar ending with the data",
            [] { return analyzeBytes<Tar>(tarHeader("00000000144") + Bytes(512, 'd')); },
            file(1024, FileInf::ftTAR) },
        { "tar data ending inside a header",
            [] { return analyzeBytes<Tar>(tarHeader("00000000144") + Bytes(512, 'd') + zeros(300)); },
            file(1024, FileInf::ftTAR) },
        // A size field of twelve digits runs on into the modification time: 0o000000000000 1357... is
        // read as one number, capped.
        { "tar size running on",
            [] {
                Bytes header = tarHeader("000000000000");
                putText(header, 136, "1000 ");
                return analyzeBytes<Tar>(header + foreignBlock() + foreignBlock());
            },
            file(1024, FileInf::ftTAR) },
        // "8" and "9" pass the check but end the number.
        { "tar size ended by a 9",
            [] {
                return analyzeBytes<Tar>(
                    tarHeader("000000020009") + foreignBlock() + foreignBlock() + foreignBlock());
            },
            file(1536, FileInf::ftTAR) },
        // A member above 2147483647 bytes is taken as that many, beyond the type's largest size.
        { "tar member size capped", [] { return analyzeBytes<Tar>(tarHeader("77777777777") + zeros(512)); },
            file(2147483648 + 512, FileInf::ftTAR) },
    };
    for (const Case& entry : cases)
        EXPECT_EQ(entry.Run(), entry.Expected) << entry.Name;
}

TEST(DocumentWalkRecognizersTableTest, ScratchFieldLengths)
{
    struct FieldCase {
        Bytes Field; // followed by zeros
        uint64_t Advance; // 0: invalid, the position stays
    };
    const std::vector<FieldCase> cases = {
        { { 1 }, 1 },
        { { 2 }, 1 },
        { { 3 }, 1 },
        { { 4 }, 5 },
        { { 6 }, 5 },
        { { 7 }, 5 },
        { { 30 }, 5 },
        { { 5 }, 3 },
        { { 8 }, 9 },
        { field(9, 4, 4), 9 },
        { field(10, 1, 1), 6 },
        { field(11, 0, 0), 5 },
        { field(14, 300, 300), 305 },
        { field(12, 3, 6), 11 },
        { field(13, 2, 8), 13 },
        // n nested fields
        { field(20, 2, 0) + Bytes { 1, 4, 0, 0, 0, 0 }, 11 },
        { field(21, 0, 0), 5 },
        { field(22, 1, 0) + Bytes { 5, 0, 0 }, 8 },
        { field(23, 1, 0) + field(20, 1, 0) + Bytes { 3 }, 11 },
        // n pairs of nested fields
        { field(24, 1, 0) + Bytes { 1, 2 }, 7 },
        { field(25, 2, 0) + Bytes { 1, 1, 1, 99, 0, 0, 1 }, 12 },
        { { 31 }, 6 },
        { { 32, 1, 1 }, 3 },
        { { 33, 1, 1, 1, 1 }, 5 },
        { { 34, 1, 1, 1, 1, 1 }, 6 },
        { { 35, 1, 1, 1, 1, 1, 1 }, 7 },
        { { 99 }, 4 },
        // a user class: k fields, k at the tag position + 2
        { { 100, 1, 0 }, 3 },
        { { 150, 1, 2, 1, 2 }, 5 },
        { { 255, 0, 1, 8 }, 12 },
        { { 0 }, 0 },
        { { 15 }, 0 },
        { { 19 }, 0 },
        { { 26 }, 0 },
        { { 29 }, 0 },
        { { 36 }, 0 },
        { { 98 }, 0 },
        // an invalid nested field fails its parent
        { field(20, 1, 0) + Bytes { 50 }, 0 },
    };
    for (const FieldCase& entry : cases) {
        TestViews::MemoryDataView view(Bytes { 0x77, 0x77 } + entry.Field + zeros(64), 1, 1 << 20);
        ContentRecognizerScratch1 recognizer(&view);
        uint64_t position = 2;
        const bool valid = recognizer.skipField(position);
        EXPECT_EQ(valid, entry.Advance != 0) << int(entry.Field[0]);
        if (valid) {
            EXPECT_EQ(position, 2 + entry.Advance) << int(entry.Field[0]);
        } else if (entry.Field.size() == 1) {
            EXPECT_EQ(position, 2u) << int(entry.Field[0]);
        }
    }
}

TEST(DocumentWalkRecognizersTest, ScratchFieldsAreLoggedWithTheirPositions)
{
    TestViews::MemoryDataView view(Bytes(0x1A0, 0) + Bytes { 20, 0, 0, 0, 1, 150, 0, 0 }, 1, 1 << 20);
    ContentRecognizerScratch1 recognizer(&view);
    LogTest::LogCapture capture;
    uint64_t position = 0x1A0;
    EXPECT_TRUE(recognizer.skipField(position));
    std::vector<std::string> lines;
    for (const std::string& message : capture.messages()) {
        if (message.rfind("Processing", 0) == 0)
            lines.push_back(message);
    }
    EXPECT_EQ(lines,
        (std::vector<std::string> { "Processing 20 at 0x1a0 0x1a0", "Processing 150 at 0x1a5 0x1a5" }));
}

TEST(DocumentWalkRecognizersTest, WalksOverZeroFilledSpaceAreBounded)
{
    constexpr uint64_t Size = uint64_t(4) << 30; // 4 GiB, sparse

    // A tar header before zero-filled space: the zero blocks count up to the type's largest
    // size, where the archive then ends.
    TestViews::SparseDataView tarView(Size);
    tarView.place(0, tarHeader("00000000144"));
    EXPECT_EQ(analyzeView<ContentRecognizerTapeArchive>(tarView),
        file(DefinitionTapeArchive.MaxAllowedSize, FileInf::ftTAR));
    EXPECT_LE(tarView.reads(), DefinitionTapeArchive.MaxAllowedSize / 512 + 2);

    // An RTF header before zero-filled space: the walk stops past the type's largest size with
    // a size the scan does not take.
    TestViews::SparseDataView rtfView(Size);
    rtfView.place(0, text("{\\rtf1\\ansi "));
    const Outcome outcome = analyzeView<ContentRecognizerRTF>(rtfView);
    EXPECT_GT(outcome.Size, DefinitionRTF.MaxAllowedSize);
    EXPECT_LE(rtfView.readBytes(), DefinitionRTF.MaxAllowedSize + 1024);
}

TEST(DocumentWalkRecognizersTest, ToolMadeFilesAreSizedAndTyped)
{
    const std::map<std::string, Sample> made = samples();
    const std::vector<std::pair<std::string, std::function<Outcome(const Bytes&)>>> files = {
        { "notes.tar", analyzeBytes<ContentRecognizerTapeArchive> },
        { "notes.cab", analyzeBytes<ContentRecognizerCabinet> },
        { "notes.rtf", analyzeBytes<ContentRecognizerRTF> },
        { "help.chm", analyzeBytes<ContentRecognizerCHM> },
        { "project.sb", analyzeBytes<ContentRecognizerScratch1> },
    };
    for (const auto& [name, run] : files) {
        ASSERT_EQ(made.count(name), 1u) << name;
        Bytes bytes = sample(name);
        ASSERT_EQ(bytes.size(), made.at(name).Size) << name;
        bytes = bytes + foreignBlock();
        const Outcome outcome = run(bytes);
        EXPECT_EQ(outcome.Size, made.at(name).Size) << name;
        EXPECT_STREQ(FileInf::fileTypeName(outcome.Type), made.at(name).FileType.substr(2).c_str()) << name;
    }
}

TEST(DocumentWalkRecognizersTest, ScanOfAnImageCarvesEveryFileExactly)
{
    SampleImage image(120, 1, 200);
    image.put("notes.rtf", DefinitionRTF, "RTF", FileInf::ftRTF);
    image.put("notes.tar", DefinitionTapeArchive, "TapeArchive", FileInf::ftTAR);
    image.put("help.chm", DefinitionCHM, "CHM", FileInf::ftCHM);
    image.put("project.sb", DefinitionScratch1, "Scratch1", FileInf::ftSB);
    image.put("notes.cab", DefinitionCabinet, "Cabinet", FileInf::ftCAB);
    ASSERT_LE(image.nextBlock(), 120u);
    image.expectScanFindsEveryFile();
}

TEST(DocumentWalkRecognizersTest, ScanTakesTarArchiveUpToTheEndOfTheData)
{
    // Zero-filled space after the archive up to the end of the image belongs to it.
    using ScanFakes::ImageBuilder;
    ImageBuilder image(48);
    const Bytes tar = sample("notes.tar");
    image.placeFile(
        4, tar + zeros(44 * 512 - tar.size()), "TapeArchive", DefinitionTapeArchive, FileInf::ftTAR);
    expectScanFindsPlacedFiles(image, { { 4 * 512, tar + zeros(44 * 512 - tar.size()) } });
}
