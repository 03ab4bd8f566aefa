// FAT directory entries, sectors and directories found in raw blocks, and exFAT entries: one sound
// entry with one changed field per row, hand-made sectors for the sector rules, and every
// directory sector of volumes made by mtools and exfat-fuse against what fsstat, istat and fls
// say they are.
#include "filesystems/src/Analyzers/AnalyzerFATDirectory.h"
#include "filesystems/src/ComponentFATDirectory.h"
#include "filesystems/src/ExFATEntryClassifier.h"
#include "filesystems/src/FATDirectorySectorParser.h"
#include "filesystems/src/LongNamePart.h"
#include "filesystems/tests/TestImages.h"
#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/Time.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

using namespace FileSystems;

namespace {

using Entry = std::array<uint8_t, 32>;
using Sector = std::array<uint8_t, 512>;

// Packs the FAT date layout: years since 1980 from bit 9, the month from bit 5, the day in the low
// five bits. 2024-05-17 gives 44 << 9 | 5 << 5 | 17 = 0x58B1. Nothing is range checked, so rows
// can encode month 13 or day 0; the seven year bits end at 2107.
uint16_t fatDate(uint32_t year, uint32_t month, uint32_t day) { return uint16_t((year - 1980) << 9 | month << 5 | day); }
// Seconds are stored in steps of two, so 13:45:20 becomes 13 << 11 | 45 << 5 | 10 = 0x6DAA. Hour
// 24, minute 60 and second 60 still fit their bit fields, which lets the rows below build
// impossible times without spilling into a neighbouring field.
uint16_t fatTime(uint32_t hours, uint32_t minutes, uint32_t seconds) { return uint16_t(hours << 11 | minutes << 5 | seconds / 2); }

/// A short entry: name and extension padded with blanks, attributes, times of 2024-05-17.
Entry shortEntry(const char* name, const char* extension, uint8_t attributes, uint32_t cluster = 5, uint32_t size = 1234)
{
    Entry e {};
    // Blanks go in first because the two copies below write only the characters given; longer
    // names are cut to 8 and 3 bytes so that they cannot run into the next field.
    std::memset(e.data(), ' ', 11);
    std::memcpy(e.data(), name, std::min<size_t>(8, std::strlen(name)));
    std::memcpy(e.data() + 8, extension, std::min<size_t>(3, std::strlen(extension)));
    e[11] = attributes;
    // The creation time's count of 10 ms units, valid from 0 to 199; the Tenths199 and Tenths200
    // rows test that edge.
    e[13] = 57;
    Utils::writeLittleEndian16(&e[14], fatTime(13, 45, 20));
    Utils::writeLittleEndian16(&e[16], fatDate(2024, 5, 17));
    Utils::writeLittleEndian16(&e[18], fatDate(2024, 5, 18));
    // The cluster number is split: the high half is stored here and the low half at byte 26.
    // Cluster 0x12345 becomes 0x0001 here and 0x2345 there.
    Utils::writeLittleEndian16(&e[20], uint16_t(cluster >> 16));
    Utils::writeLittleEndian16(&e[22], fatTime(13, 46, 0));
    Utils::writeLittleEndian16(&e[24], fatDate(2024, 5, 17));
    Utils::writeLittleEndian16(&e[26], uint16_t(cluster));
    Utils::writeLittleEndian32(&e[28], size);
    return e;
}

/// A long-name entry holding the characters, then 0x0000 and 0xFFFF as a formatter pads.
Entry longEntry(std::u16string text, uint8_t sequence = 0x41)
{
    // Byte positions of the 13 UTF-16 units. They skip bytes 11 to 13 (attribute, type, checksum)
    // and 26 to 27 (the cluster field), which is why the units cannot be copied as one run.
    static constexpr uint8_t Offsets[] = { 1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30 };
    Entry e {};
    // The default 0x41 is part number 1 with the 0x40 bit that marks the last part of a long name.
    e[0] = sequence;
    e[11] = 0x0F;
    for (size_t i = 0; i < 13; ++i) {
        // "ab" becomes a, b, 0x0000 and ten units of 0xFFFF. A text of exactly 13 characters fills
        // the entry and has no terminator; anything beyond 13 is dropped.
        const char16_t c = i < text.size() ? text[i] : i == text.size() ? u'\0' : u'\xFFFF';
        Utils::writeLittleEndian16(&e[Offsets[i]], c);
    }
    return e;
}

// Lays the entries out from the start of the sector and leaves the rest zero, which the parsers
// read as empty entries. Callers pass at most 16, since 16 * 32 fills the 512 bytes.
Sector sectorOf(std::vector<Entry> entries)
{
    Sector s {};
    for (size_t i = 0; i < entries.size(); ++i)
        std::copy(entries[i].begin(), entries[i].end(), s.begin() + ptrdiff_t(i * 32));
    return s;
}

// Renders the component through its stream operator. The analyzer test compares this text whole,
// so a change in the printed wording or field order shows up there as a failure.
std::string summary(const Component& component)
{
    std::ostringstream out;
    out << component;
    return out.str();
}

} // namespace

// One row of the classifier table. The name becomes part of the test's name, so it must be unique
// and hold only letters, digits and underscores.
struct EntryCase {
    const char* name;
    Entry entry;
    EDirectoryEntryKind kind;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures in
// place of its raw bytes. It has to stay in the same namespace as EntryCase.
void PrintTo(const EntryCase& c, std::ostream* out) { *out << c.name; }

/// The file entry with one byte range changed.
Entry changed(Entry e, size_t at, std::vector<uint8_t> bytes)
{
    // The entry was taken by value, so the shared constants stay as they are and calls can be
    // nested to change several fields. The range must end within the 32 bytes.
    std::copy(bytes.begin(), bytes.end(), e.begin() + ptrdiff_t(at));
    return e;
}

// Writes any 16-bit field, not just dates: the rows use offsets 16, 18 and 24 for the creation,
// access and modification dates, and 14 and 22 for the times.
Entry withDate(Entry e, size_t at, uint16_t value)
{
    Utils::writeLittleEndian16(&e[at], value);
    return e;
}

// The sound entry that most rows alter: cluster 5, size 1234. It must be defined before the
// EntryCases table, which copies it during initialisation of this source file. The analyzer test
// also relies on its cluster 5.
const Entry File = shortEntry("README", "TXT", 0x20);
// The folder counterpart, with cluster 7 and size 0. The size matters: DirectoryWithSize sets it
// to 1 and expects a refusal, while the same entry marked deleted is accepted.
const Entry Directory = shortEntry("SUBDIR", "", 0x10, 7, 0);

// clang-format off
const EntryCase EntryCases[] = {
    {"File", File, dekFile},
    {"AllZero", Entry {}, dekEmpty},
    {"FirstByteZeroRestNot", changed(File, 0, {0}), dekInvalid},
    {"LowerCaseLetter", changed(File, 1, {'e'}), dekInvalid},
    {"CodePageLetter", changed(File, 1, {0x84}), dekFile},
    {"CodePageLetterInExtension", changed(File, 9, {0xE5}), dekFile},
    {"LongNameOnlyCharacter", changed(File, 1, {'+'}), dekFile},
    {"Deleted", changed(File, 0, {0xE5}), dekFile},
    {"CodePageE5Later", changed(File, 2, {0xE5}), dekFile},
    {"MarkFiveLater", changed(File, 2, {0x05}), dekInvalid},
    {"MarkFiveFirst", changed(File, 0, {0x05}), dekFile},
    {"BlankThenLetters", shortEntry("AB CD", "", 0x20), dekInvalid},
    {"BlankFirst", shortEntry(" AB", "", 0x20), dekInvalid},
    {"ExtensionBlankThenLetter", shortEntry("AB", "T X", 0x20), dekInvalid},
    {"ExtensionDot", shortEntry("AB", "T.X", 0x20), dekInvalid},
    {"LabelWithBlanksInside", shortEntry("AB CD", "", 0x08, 0, 0), dekVolumeLabel},
    {"LabelBlankFirst", shortEntry(" ABCD", "", 0x08, 0, 0), dekInvalid},
    {"LabelDeleted", changed(shortEntry("ABCD", "", 0x08, 0, 0), 0, {0xE5}), dekInvalid},
    {"Directory", Directory, dekDirectory},
    {"DirectoryWithSize", changed(Directory, 28, {1}), dekInvalid},
    {"DeletedDirectoryWithSize", changed(changed(Directory, 28, {1}), 0, {0xE5}), dekDirectory},
    {"Dot", shortEntry(".", "", 0x10, 7, 0), dekDot},
    {"DotDot", shortEntry("..", "", 0x10, 3, 0), dekDotDot},
    {"DotOfAFile", shortEntry(".", "", 0x20, 7, 0), dekInvalid},
    {"DotThenLetter", shortEntry(".A", "", 0x10, 7, 0), dekInvalid},
    {"TripleDot", shortEntry("...", "", 0x10, 7, 0), dekInvalid},
    {"DotWithExtension", shortEntry(".", "A", 0x10, 7, 0), dekInvalid},
    {"Attribute40", changed(File, 11, {0x60}), dekInvalid},
    {"CaseBits", changed(File, 12, {0x18}), dekFile},
    {"CaseOtherBit", changed(File, 12, {0x01}), dekInvalid},
    {"Tenths199", changed(File, 13, {199}), dekFile},
    {"Tenths200", changed(File, 13, {200}), dekInvalid},
    {"February29Of2001", withDate(File, 16, fatDate(2001, 2, 29)), dekFile},
    {"February30", withDate(File, 16, fatDate(2024, 2, 30)), dekInvalid},
    {"April31", withDate(File, 24, fatDate(2024, 4, 31)), dekInvalid},
    {"Month13", withDate(File, 18, fatDate(2024, 13, 1)), dekInvalid},
    {"DayZero", withDate(File, 18, fatDate(2024, 1, 0)), dekInvalid},
    {"AccessDateZero", withDate(File, 18, 0), dekFile},
    {"Year2030", withDate(File, 16, fatDate(2030, 12, 31)), dekFile},
    {"CreationBothZero", withDate(withDate(File, 14, 0), 16, 0), dekFile},
    {"DateZeroTimeSet", withDate(File, 16, 0), dekInvalid},
    {"Seconds60", withDate(File, 14, fatTime(10, 10, 60)), dekInvalid},
    {"Minutes60", withDate(File, 22, fatTime(10, 60, 0)), dekInvalid},
    {"Hours24", withDate(File, 22, fatTime(24, 0, 0)), dekInvalid},
    {"LongName", longEntry(u"ab"), dekLongName},
    {"LongNameFull", longEntry(u"abcdefghijklm"), dekLongName},
    {"LongNameLetterAfterEnd", changed(longEntry(u"ab"), 14, {'x', 0}), dekInvalid},
    {"LongNameFFFFBeforeEnd", changed(longEntry(u"ab"), 3, {0xFF, 0xFF}), dekInvalid},
    {"LongNameByteOrderMark", longEntry(u"\xFEFF" u"ab"), dekInvalid},
    {"LongNameDeleted", changed(longEntry(u"ab"), 0, {0xE5}), dekLongName},
};
// clang-format on

class FATEntryClassifierTableTest : public testing::TestWithParam<EntryCase> { };

// Runs once per row with a classifier of its own, so no row depends on what an earlier one left
// behind.
TEST_P(FATEntryClassifierTableTest, Classifies)
{
    FATEntryClassifier classifier;
    EXPECT_EQ(classifier.classify(GetParam().entry), GetParam().kind);
}

// The lambda replaces GoogleTest's numeric suffixes by the row names, so that one row can be
// selected with a filter.
INSTANTIATE_TEST_SUITE_P(Entries, FATEntryClassifierTableTest, testing::ValuesIn(EntryCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FATEntryClassifierTest, LatestYearFollowsTheClock)
{
    FATEntryClassifier classifier;
    // 2030 is the floor whatever the clock says, which keeps the Year2030 row valid on a machine
    // whose clock is behind.
    EXPECT_GE(classifier.latestYear(), 2030u);
    EXPECT_GT(classifier.latestYear(), uint32_t(Utils::Time(Utils::Time::now()).toUTCComponents().year));
    // The first year that must be refused: with a latest year of 2030 this is 2031, with a later
    // one it is the year after that.
    const uint32_t beyond = std::max<uint32_t>(2031, classifier.latestYear() + 1);
    EXPECT_EQ(classifier.classify(withDate(File, 16, fatDate(beyond, 1, 1))), dekInvalid);
    // Here the limit is passed in, so this check does not depend on the clock at all.
    EXPECT_FALSE(FATEntryClassifier::isValidDate(fatDate(2031, 1, 1), 2030));
}

TEST(FATEntryClassifierTest, FirstClusterAndDot)
{
    FATEntryClassifier classifier;
    // The cluster needs more than 16 bits, so the getter below is right only if both halves are
    // joined. The getters describe the entry classified last, hence the ASSERT before each is
    // read.
    ASSERT_EQ(classifier.classify(shortEntry("BIG", "BIN", 0x20, 0x12345, 1)), dekFile);
    EXPECT_EQ(classifier.firstCluster(), 0x12345u);
    ASSERT_EQ(classifier.classify(shortEntry(".", "", 0x10, 0, 0)), dekDot);
    // A "." naming cluster 0 is still dekDot as an entry; this flag tells it apart, and the sector
    // parser's DotNamingClusterZero row expects such a sector to be a root start.
    EXPECT_TRUE(classifier.dotClusterZero());
}

TEST(FATEntryClassifierTest, LongNamePart)
{
    // The text ends at the 0x0000 unit and the 0xFFFF padding is left out; the next line covers a
    // full part that has no terminator.
    EXPECT_EQ(longNamePart(longEntry(u"ab")), "ab");
    EXPECT_EQ(longNamePart(longEntry(u"abcdefghijklm")), "abcdefghijklm");
    // Units outside ASCII come back as UTF-8: these four UTF-16 units turn into 2 + 1 + 2 + 3 = 8
    // bytes.
    EXPECT_EQ(longNamePart(longEntry(u"Ünï☃")), "Ünï☃");
}

TEST(FATDirectorySectorParserTest, SectorKinds)
{
    const Entry Dot = shortEntry(".", "", 0x10, 9, 0);
    // Differs from Dot only in the cluster, 0 instead of 9, and that alone changes the expected
    // kind from dskDirectoryStart to dskRootStart.
    const Entry DotZero = shortEntry(".", "", 0x10, 0, 0);
    const Entry DotDot = shortEntry("..", "", 0x10, 3, 0);
    const Entry Label = shortEntry("MY LABEL", "", 0x08, 0, 0);
    struct SectorCase {
        const char* name;
        std::vector<Entry> entries;
        EDirectorySectorKind kind;
    };
    // In the default strict mode one invalid entry condemns the sector, as LowerCaseName shows
    // beside a sound file. A second label or a second "." does so too, though each entry is sound
    // by itself. A "." without ".." is not refused but counts as plain directory data.
    const SectorCase cases[] = {
        { "Zeros", {}, dskEmpty },
        { "FirstByteZero", { changed(Entry {}, 5, { 1 }) }, dskInvalid },
        { "SubdirectoryStart", { Dot, DotDot, File }, dskDirectoryStart },
        { "DotNamingClusterZero", { DotZero, DotDot, File }, dskRootStart },
        { "RootWithLabel", { Label, longEntry(u"ab"), File }, dskRootStart },
        { "TwoLabels", { Label, Label }, dskInvalid },
        { "TwoDots", { Dot, Dot, DotDot }, dskInvalid },
        { "DotWithoutDotDot", { Dot, File }, dskDirectoryData },
        { "Files", { longEntry(u"ab"), File, Directory }, dskDirectoryData },
        { "LowerCaseName", { File, shortEntry("readme", "TXT", 0x20) }, dskInvalid },
        { "DeletedEntries", { changed(longEntry(u"ab"), 0, { 0xE5 }), changed(File, 0, { 0xE5 }) }, dskDirectoryData },
    };
    // One parser serves all rows, so a parse must clear the counts, indexes and entries of the one
    // before.
    FATDirectorySectorParser parser;
    for (const SectorCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parser.parse(sectorOf(c.entries)), c.kind);
    }
    // The state of the last parse: the highest cluster and the size of the file naming it.
    ASSERT_EQ(parser.parse(sectorOf({ Dot, DotDot, shortEntry("A", "", 0x20, 40, 999), shortEntry("B", "", 0x10, 40, 0),
                  shortEntry("C", "", 0x20, 12, 5) })),
        dskDirectoryStart);
    // A and B both name cluster 40, and C's 12 comes later but is lower, so the maximum stays at
    // 40.
    EXPECT_EQ(parser.highCluster(), 40u);
    // The size belongs to A. B names the same cluster as a folder with size 0, and that tie must
    // not replace the 999.
    EXPECT_EQ(parser.highClusterFileSize(), 999u);
    // Only the five entries in use are kept; the other 16 - 5 = 11 slots of the sector are counted
    // under dekEmpty below.
    EXPECT_EQ(parser.entries().size(), 5u);
    EXPECT_EQ(parser.dotIndex(), 0);
    EXPECT_EQ(parser.dotDotIndex(), 1);
    // -1 stands for absent, because 0 is a real index, as the "." above shows.
    EXPECT_EQ(parser.volumeLabelIndex(), -1);
    EXPECT_EQ(parser.count(dekFile), 2u);
    EXPECT_EQ(parser.count(dekEmpty), 11u);
}

TEST(FATDirectorySectorParserTest, TolerantParseKeepsTheNeighboursOfADamagedEntry)
{
    const Entry Dot = shortEntry(".", "", 0x10, 9, 0);
    const Entry DotDot = shortEntry("..", "", 0x10, 3, 0);
    const Entry Bad = shortEntry("readme", "TXT", 0x20);
    // gaps is the number of entries the tolerant parser gives up as dekInvalid. Entries that it
    // keeps but distrusts are not in it, so a sector can be dskInvalid with no gaps at all.
    struct TolerantCase {
        const char* name;
        std::vector<Entry> entries;
        EDirectorySectorKind kind;
        size_t gaps;
    };
    // Sixteen entries, each filled with a single byte value from 0x3A to 0x49.
    std::vector<Entry> noise(16);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i].fill(uint8_t(0x3A + i));
    // A hexadecimal dump in capitals, as firmware logs hold, repeating a 16-byte pattern.
    const std::string text = "9F3AC17B0E4C25A8B6E1F07C3D9A4B2E";
    std::vector<Entry> capitals(16);
    // The text is 32 characters long, so all 16 entries are identical. Bytes 20 and 21 are "F0"
    // and bytes 26 and 27 are "9A", which read as cluster 0x30464139, far above the limit of 40000
    // set below.
    for (size_t i = 0; i < capitals.size() * 32; ++i)
        capitals[i / 32][i % 32] = uint8_t(text[i % text.size()]);
    // A damaged entry is bridged only while the sound ones outweigh it: one bad entry among five
    // leaves a directory start, two among three make the sector invalid. The rows with damaged
    // names expect no gaps, yet two such names among three still sink the sector.
    const TolerantCase cases[] = {
        { "OneBadEntryInAStart", { Dot, DotDot, Bad, File, Directory }, dskDirectoryStart, 1 },
        { "OneBadEntryAlone", { Bad }, dskDirectoryData, 1 },
        { "SecondDot", { Dot, Dot, DotDot, File }, dskDirectoryStart, 1 },
        // A label names no data: one that names a cluster is a file's entry whose attribute is
        // damaged, and makes no root of a folder's sector; a real one still does.
        { "LabelNamingData", { Dot, DotDot, changed(File, 11, { 0x08 }), File }, dskDirectoryStart, 0 },
        { "LabelNamingDataAfterTheStart", { File, changed(File, 11, { 0x08 }), File }, dskDirectoryData, 0 },
        { "Label", { Dot, DotDot, shortEntry("CARD", "", 0x08, 0, 0), File }, dskRootStart, 0 },
        { "MostlyImplausible", { Bad, Bad, File }, dskInvalid, 2 },
        // Names no tool writes over sound fields are kept, but weigh as the gaps they were.
        { "FileNamedDotDotSlash", { Dot, DotDot, changed(File, 0, { '.', '.', '/' }), File }, dskDirectoryStart, 0 },
        { "FileNamedDotDot", { File, changed(File, 0, { '.', '.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ' }), File },
            dskDirectoryData, 0 },
        { "MostlyDamagedNames", { changed(File, 2, { '/' }), changed(File, 2, { '/' }), File }, dskInvalid, 0 },
        // Of the noise, the entries that fail only in their spare fields (";", "A" ... throughout)
        // are kept but weigh as implausible: the sector is still no directory.
        { "Noise", noise, dskInvalid, 8 },
        // Text in capitals passes as entries with both spare fields odd and sound stamps, but
        // they name clusters far beyond any volume's: no directory.
        { "CapitalText", capitals, dskInvalid, 0 },
    };
    FATDirectorySectorParser parser;
    parser.setTolerant(true);
    // The limit lets the parser weigh the cluster an entry names. File with cluster 5 and
    // Directory with cluster 7 lie within it; the capitals do not.
    parser.setClusterLimit(40000);
    for (const TolerantCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(parser.parse(sectorOf(c.entries)), c.kind);
        // Checked for refused sectors too, so the count has to be right even when the result is
        // dskInvalid.
        EXPECT_EQ(parser.count(dekInvalid), c.gaps);
        // For a refused sector only the kind and the count are specified, not what entries()
        // holds.
        if (c.kind == dskInvalid)
            continue;
        // Every entry keeps its place, a gap where the damaged one was.
        ASSERT_EQ(parser.entries().size(), c.entries.size());
        // Ties both directions together: an entry that is no gap must equal its input byte for
        // byte, and one that differs from its input must be a gap.
        for (size_t i = 0; i < c.entries.size(); ++i)
            EXPECT_EQ(FATDirectorySectorParser::isGap(parser.entries()[i]), parser.entries()[i] != c.entries[i]) << i;
    }
}

TEST(FATDirectorySectorParserTest, TolerantParseKeepsEntriesFaultedOnlyInStampsOrSpareBits)
{
    const Entry Dated = withDate(File, 24, fatDate(2040, 3, 1));
    const Entry Bad = shortEntry("readme", "TXT", 0x20);
    // Attribute 0x60 is the ordinary 0x20 plus the reserved bit 0x40, and the case byte is 0xFF.
    // Name, stamps and cluster 5 stay sound, which is what lets the entry survive.
    const Entry OddSpares = changed(changed(File, 11, { 0x60 }), 12, { 0xFF });
    // The expected kind is not a column, because each row must be dskInvalid to the strict parser
    // and dskDirectoryData to the tolerant one.
    struct DoubtfulCase {
        const char* name;
        std::vector<Entry> entries;
        int gapAt; // the one entry passed over, or -1
        bool soundEnough; // with the doubtful entries counted as implausible
    };
    // Doubtful entries are kept but lower soundEnough(): one among three leaves it true, two among
    // three make it false. In the row beyond the clusters, bytes 0x41 0x9C are cluster 40001, one
    // above the limit of 40000, and there the same two faults turn the entry into a gap.
    const DoubtfulCase cases[] = {
        { "MostlyDated2040", { Dated, Dated, Dated, File }, -1, false },
        { "OneDated2107", { withDate(File, 16, fatDate(2107, 12, 31)), File, Directory }, -1, true },
        { "ImpossibleTimes", { withDate(File, 22, fatTime(25, 61, 0)), withDate(File, 14, 0xFFFF) }, -1, false },
        { "CaseByteAndReservedAttribute", { changed(File, 12, { 0x01 }), changed(Directory, 11, { 0x50 }), File }, -1, false },
        // Both spare fields odd in one entry: kept; both reserved attribute bits of a deleted one.
        { "ReservedAttributeAndCaseByteFF", { changed(changed(File, 11, { 0x60 }), 12, { 0xFF }), File, File }, -1, true },
        { "DeletedWithAttributeC0", { changed(changed(File, 0, { 0xE5 }), 11, { 0xC0 }), File, File }, -1, true },
        // Most of a root so (10 of 12): each names one of the volume's clusters, so the sector
        // is still a directory and its sound neighbours stay.
        { "MostlyReservedAttributeAndCaseByteFF", { OddSpares, OddSpares, OddSpares, changed(OddSpares, 0, { 0xE5 }), File }, -1, false },
        { "DatedAndUnsoundName", { Dated, Dated, Bad, File }, 2, false },
        // Faults in several of those fields are still damage where the name is sound and names
        // one of the volume's clusters; text in capitals names none.
        { "ReservedBitAndImpossibleTime", { changed(withDate(File, 22, fatTime(25, 0, 0)), 11, { 0x60 }), Dated, File }, -1, false },
        { "ReservedBitAndImpossibleTimeBeyondTheClusters",
            { changed(changed(withDate(File, 22, fatTime(25, 0, 0)), 11, { 0x60 }), 26, { 0x41, 0x9C }), Dated, File }, 0, false },
        // One damaged run over the case byte and the creation stamp (12 to 17).
        { "CaseByteAndCreationOverwritten", { changed(File, 12, { 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5 }), File, File }, -1, true },
    };
    // Left at its defaults as the control: it shows that a row really holds a fault that the
    // tolerant settings forgive.
    FATDirectorySectorParser strict;
    FATDirectorySectorParser parser;
    parser.setTolerant(true);
    parser.setClusterLimit(40000);
    for (const DoubtfulCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strict.parse(sectorOf(c.entries)), dskInvalid);
        ASSERT_EQ(parser.parse(sectorOf(c.entries)), dskDirectoryData);
        EXPECT_EQ(parser.count(dekInvalid), c.gapAt == -1 ? 0u : 1u);
        // A separate verdict from the kind: the sector is accepted as directory data either way,
        // and this tells whether it would still hold with its doubtful entries counted against it.
        EXPECT_EQ(parser.soundEnough(), c.soundEnough);
        ASSERT_EQ(parser.entries().size(), c.entries.size());
        for (size_t i = 0; i < c.entries.size(); ++i) {
            const bool gap = int(i) == c.gapAt;
            EXPECT_EQ(FATDirectorySectorParser::isGap(parser.entries()[i]), gap) << i;
            // A doubtful entry must come back unaltered, its odd stamps and spare bits included. A
            // gap is not compared, as its bytes are not the input's.
            if (!gap)
                EXPECT_EQ(parser.entries()[i], c.entries[i]) << i;
        }
    }
}

TEST(ExFATEntryClassifierTest, StructureAloneAsideStampsSpareBytesAndValidLength)
{
    // Builds an entry from pairs of offset and bytes over zeros, so a row states only the fields
    // that matter to it.
    auto entry = [](std::vector<std::pair<size_t, std::vector<uint8_t>>> fields) {
        Entry e {};
        for (const auto& [at, bytes] : fields)
            std::copy(bytes.begin(), bytes.end(), e.begin() + ptrdiff_t(at));
        return e;
    };
    // Little-endian 0x58B16DAA: the low half equals fatTime(13, 45, 20) and the high half
    // fatDate(2024, 5, 17). Raising byte 11 from 0x58 to 0x59 adds 8 to the month, which makes the
    // month 13 of FileMonth13.
    const std::vector<uint8_t> Stamp = { 0xAA, 0x6D, 0xB1, 0x58 };
    const Entry FileEntry = entry({ { 0, { 0x85, 2 } }, { 4, { 0x20 } }, { 8, Stamp }, { 12, Stamp }, { 16, Stamp } });
    // A stream entry with a name of 5 characters, first cluster 9, and both the valid length at
    // byte 8 and the data length at byte 24 set to 0x2710 = 10000.
    const Entry Stream = entry({ { 0, { 0xC0, 0x03, 0, 5 } }, { 8, { 0x10, 0x27 } }, { 20, { 9 } }, { 24, { 0x10, 0x27 } } });
    struct StructureCase {
        const char* name;
        Entry entry;
        int strict;
        int structure;
    };
    // A row with strict 0 and a structure of 6 or 7 is a fault that only classifyStructure
    // forgives. A valid length of 9999 against 10000 is one of them, but 10001 exceeds the data
    // length and fails both, as do a missing name, cluster 1 and a file with one secondary entry.
    const StructureCase cases[] = {
        { "File", FileEntry, 6, 6 },
        { "FileMonth13", changed(FileEntry, 10, { 0xB1, 0x59 }), 0, 6 },
        { "FileTenMilliseconds200", changed(FileEntry, 20, { 200 }), 0, 6 },
        { "FileAttribute40", changed(FileEntry, 4, { 0x60 }), 0, 6 },
        { "FileSpareByte", changed(FileEntry, 30, { 1 }), 0, 6 },
        { "FileOneSecondary", changed(FileEntry, 1, { 1 }), 0, 0 },
        { "StreamValidLengthZero", changed(Stream, 8, { 0, 0 }), 0, 7 },
        { "StreamValidLengthOneBelow", changed(Stream, 8, { 0x0F }), 0, 7 },
        { "StreamValidLengthAbove", changed(Stream, 8, { 0x11 }), 0, 0 },
        { "StreamSpareByte", changed(Stream, 17, { 1 }), 0, 7 },
        { "StreamNoName", changed(Stream, 3, { 0 }), 0, 0 },
        { "StreamClusterOne", changed(Stream, 20, { 1 }), 0, 0 },
    };
    const ExFATEntryClassifier classifier(1024);
    for (const StructureCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classifier.classify(c.entry), c.strict);
        EXPECT_EQ(classifier.classifyStructure(c.entry), c.structure);
    }
}

namespace {

// A small volume in memory. Blocks that no test has written are zero and therefore read as empty
// directory sectors, which is what forms the tails below.
struct Volume {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(1300 * 512);
    void put(uint64_t block, const Sector& sector) { std::copy(sector.begin(), sector.end(), bytes.begin() + ptrdiff_t(block * 512)); }
    // Hands the analyzer the block, its number and a view through which to read on. View and
    // analyzer are new for each call, so a test can put further sectors in between and analyse
    // again.
    std::unique_ptr<Component> analyse(uint64_t block)
    {
        TestViews::MemoryDataView view(bytes, 512, 1 << 20);
        Sector data;
        std::copy_n(bytes.begin() + ptrdiff_t(block * 512), 512, data.begin());
        return AnalyzerFATDirectory().analyse(data, block, view);
    }
};

} // namespace

TEST(AnalyzerFATDirectoryTest, ReachAndEmptyTail)
{
    Volume volume;
    // The "." names cluster 9, which becomes the SelfReference of the summary. The ".." naming
    // cluster 0 does not make this a root.
    volume.put(1000, sectorOf({ shortEntry(".", "", 0x10, 9, 0), shortEntry("..", "", 0x10, 0, 0), File }));
    volume.put(1001, sectorOf({ shortEntry("X", "", 0x20, 20, 77) }));
    volume.put(1002, sectorOf({ longEntry(u"ab"), shortEntry("Y", "", 0x10, 30, 0) }));
    // Block 1003 is empty and 200 more follow: V = 4, and the tail runs up to block 1128.
    std::unique_ptr<Component> directory = volume.analyse(1000);
    ASSERT_NE(directory, nullptr);
    EXPECT_TRUE(directory->isExclusive());
    // Blocks 1000 to 1003 are the 4 valid ones, the empty 1003 included, and 124 empty blocks
    // bring the range to 128. The zeros go on to block 1299, so it is the analyzer that ends the
    // tail. HighCluster 30 comes from Y in the third sector.
    EXPECT_EQ(summary(*directory), "DIR [1000,1128>(128): ValidCount 4 ZeroCount 124 ContainsStart true Root false "
                                   "SelfReference 9 HighCluster 30");
    // The highest cluster, 30, belongs to the folder Y, so the size is 0 and not the 77 of X,
    // whose cluster is only 20.
    EXPECT_EQ(static_cast<ComponentFATDirectory&>(*directory).highClusterFileSize(), 0u);

    // Another directory begins next: its block counts, and so do its clusters.
    volume.put(1003, sectorOf({ shortEntry(".", "", 0x10, 50, 0), shortEntry("..", "", 0x10, 9, 0), shortEntry("Z", "", 0x20, 60, 5) }));
    directory = volume.analyse(1000);
    ASSERT_NE(directory, nullptr);
    // The walk stops after the block in which the other directory starts and adds no empty tail.
    // HighCluster rises to the 60 of Z, while SelfReference keeps the 9 of the first sector and
    // does not take the 50.
    EXPECT_EQ(summary(*directory), "DIR [1000,1004>(4): ValidCount 4 ZeroCount 0 ContainsStart true Root false "
                                   "SelfReference 9 HighCluster 60");
    // The size follows the cluster: Z in the neighbouring directory's block now names the highest
    // one.
    EXPECT_EQ(static_cast<ComponentFATDirectory&>(*directory).highClusterFileSize(), 5u);

    // Data without a start ends at an invalid block, which counts.
    volume.put(1003, sectorOf({ shortEntry("bad", "", 0x20) }));
    // Blocks 1001 and 1002 still hold what was put at the top of the test, so the walk begins in
    // the middle of the earlier directory.
    directory = volume.analyse(1001);
    ASSERT_NE(directory, nullptr);
    // Without a "." the self reference is 0. The invalid block 1003 is included in the three but
    // adds no cluster, so the 30 of Y stays the highest.
    EXPECT_EQ(summary(*directory), "DIR [1001,1004>(3): ValidCount 3 ZeroCount 0 ContainsStart false Root false "
                                   "SelfReference 0 HighCluster 30");

    // The view's end ends the walk without counting.
    volume.put(1299, sectorOf({ shortEntry("ROOT", "", 0x08, 0, 0), File }));
    // Block 1299 is the last of the 1300, so there is no next block to read.
    directory = volume.analyse(1299);
    ASSERT_NE(directory, nullptr);
    // The label makes the sector both a start and a root. A root has no "." entry, hence the self
    // reference of 0; cluster 5 is that of File.
    EXPECT_EQ(summary(*directory), "DIR [1299,1300>(1): ValidCount 1 ZeroCount 0 ContainsStart true Root true "
                                   "SelfReference 0 HighCluster 5");

    // An empty sector can continue a directory, as block 1003 did, but cannot begin one.
    EXPECT_EQ(volume.analyse(0), nullptr); // empty
    volume.put(5, sectorOf({ shortEntry("bad", "", 0x20) }));
    // The same kind of sector ended the walk from 1001 and was counted there; as the first block
    // it yields no component.
    EXPECT_EQ(volume.analyse(5), nullptr);
}

TEST(ExFATEntryClassifierTest, Categories)
{
    auto entry = [](std::vector<std::pair<size_t, std::vector<uint8_t>>> fields) {
        Entry e {};
        for (const auto& [at, bytes] : fields)
            std::copy(bytes.begin(), bytes.end(), e.begin() + ptrdiff_t(at));
        return e;
    };
    // 2024-05-17 13:45:20 as an exFAT stamp
    const std::vector<uint8_t> Stamp = { 0xAA, 0x6D, 0xB1, 0x58 };
    const Entry FileEntry = entry({ { 0, { 0x85, 2 } }, { 4, { 0x20 } }, { 8, Stamp }, { 12, Stamp }, { 16, Stamp } });
    const Entry Stream = entry({ { 0, { 0xC0, 0x03, 0, 5 } }, { 8, { 0x10, 0x27 } }, { 20, { 9 } }, { 24, { 0x10, 0x27 } } });
    // The characters of a name entry begin at byte 2: a, b, then zero units for the rest.
    const Entry Name = entry({ { 0, { 0xC1, 0 } }, { 2, { 'a', 0, 'b', 0 } } });
    struct ExFATCase {
        const char* name;
        Entry entry;
        int category;
    };
    // Category 0 is a refusal. A bitmap for 1024 clusters needs 1024 / 8 = 128 = 0x80 bytes, so
    // 0x10 is too short. The zone byte is a valid bit of 0x80 plus quarter hours: 0x84 is +1 hour,
    // 0xB8 is 56 quarters or +14 hours. The last check of this test takes row 8 by index, so add
    // new rows after UpCaseBeyondTheClusters.
    const ExFATCase cases[] = {
        { "Empty", Entry {}, 1 },
        { "Label", entry({ { 0, { 0x83, 2, 'A', 0, 'B', 0 } } }), 2 },
        { "LabelTooLong", entry({ { 0, { 0x83, 12 } } }), 0 },
        { "GUID", entry({ { 0, { 0xA0, 0x55 } } }), 3 },
        { "Bitmap", entry({ { 0, { 0x81 } }, { 20, { 2 } }, { 24, { 0x80 } } }), 4 },
        { "BitmapTooShort", entry({ { 0, { 0x81 } }, { 20, { 2 } }, { 24, { 0x10 } } }), 0 },
        { "UpCase", entry({ { 0, { 0x82 } }, { 20, { 3 } }, { 24, { 0xCC, 0x16 } } }), 5 },
        { "UpCaseClusterOne", entry({ { 0, { 0x82 } }, { 20, { 1 } }, { 24, { 0xCC, 0x16 } } }), 0 },
        { "UpCaseBeyondTheClusters", entry({ { 0, { 0x82 } }, { 20, { 0x04, 0x04 } }, { 24, { 0xCC, 0x16 } } }), 0 },
        { "File", FileEntry, 6 },
        { "DeletedFile", changed(FileEntry, 0, { 0x05 }), 6 },
        { "FileOneSecondary", changed(FileEntry, 1, { 1 }), 0 },
        { "FileAttribute40", changed(FileEntry, 4, { 0x60 }), 0 },
        { "FileTenMilliseconds200", changed(FileEntry, 20, { 200 }), 0 },
        { "FileOffsetPlus14", changed(FileEntry, 22, { 0xB8 }), 0 },
        { "FileOffsetPlus1", changed(FileEntry, 22, { 0x84 }), 6 },
        { "FileOffsetWithoutValidBit", changed(FileEntry, 22, { 0x04 }), 0 },
        { "FileMonth13", changed(FileEntry, 10, { 0xB1, 0x59 }), 0 },
        { "Stream", Stream, 7 },
        { "StreamLengthsDiffer", changed(Stream, 8, { 0x11 }), 0 },
        { "StreamNoName", changed(Stream, 3, { 0 }), 0 },
        { "StreamEmpty", entry({ { 0, { 0x40, 0, 0, 3 } } }), 7 },
        { "Name", Name, 8 },
        { "NameByteAfterTerminator", changed(Name, 9, { 1 }), 0 },
        { "NameLoneSurrogate", changed(Name, 2, { 0x00, 0xD8 }), 0 },
        { "UnknownType", entry({ { 0, { 0x86 } } }), 0 },
    };
    // Clusters are numbered from 2, so a count of 1024 makes 1025 the last one; the 0x0404 = 1028
    // of UpCaseBeyondTheClusters lies just outside.
    const ExFATEntryClassifier classifier(1024);
    for (const ExFATCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classifier.classify(c.entry), c.category);
    }
    // Without a cluster count the ranges are not tested.
    EXPECT_EQ(ExFATEntryClassifier(0).classify(cases[8].entry), 5);
}

// Volumes made by mtools ---------------------------------------------------------------------

class FATDirectoryImageTest : public testing::TestWithParam<const char*> { };

TEST_P(FATDirectoryImageTest, EveryDirectorySectorIsWhatItIs)
{
    const std::string image = GetParam();
    // The images are optional: without the file the test is skipped and does not fail.
    SKIP_WITHOUT_IMAGE(image);
    TestImages::ImageView file(image);
    const auto& expected = TestImages::expected(image);
    FATDirectorySectorParser parser;
    AnalyzerFATDirectory analyzer;
    // Counts the sectors really checked, so that expectations without directories cannot let the
    // test pass without testing anything.
    int sectors = 0;

    // Checks one directory twice: sector by sector with the parser, then as a whole with the
    // analyzer from its first sector. The list must be in directory order and not empty, since
    // list[0] is taken as the start.
    auto expectDirectory = [&](const std::string& name, std::vector<uint64_t> list, EDirectorySectorKind start, uint32_t self) {
        SCOPED_TRACE(name);
        for (size_t i = 0; i < list.size(); ++i) {
            auto block = file.block(list[i]);
            const bool zeros = std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0; });
            const EDirectorySectorKind kind = parser.parse(block);
            // Only the first sector may be a start. A later one is empty if it holds nothing but
            // zeros, and directory data otherwise.
            EXPECT_EQ(kind, i == 0 ? start : zeros ? dskEmpty : dskDirectoryData) << "sector " << list[i];
            ++sectors;
        }
        auto first = file.block(list[0]);
        std::unique_ptr<Component> component = analyzer.analyse(first, list[0], file.view());
        // A failed ASSERT leaves only this lambda, so the remaining directories are still checked.
        ASSERT_NE(component, nullptr);
        const auto& directory = static_cast<ComponentFATDirectory&>(*component);
        EXPECT_TRUE(directory.containsFirstSector());
        EXPECT_EQ(directory.rootDirectory(), start == dskRootStart);
        EXPECT_EQ(directory.selfReferenceClusterIndex(), self);
    };

    const std::string root = expected.at("root_sectors");
    // The value has the form first+count: "100+14" would give 100, because stoull stops at the
    // plus sign, and then 14 from the text behind it.
    const uint64_t rootFirst = std::stoull(root), rootCount = std::stoull(root.substr(root.find('+') + 1));
    std::vector<uint64_t> rootSectors;
    for (uint64_t i = 0; i < rootCount; ++i)
        rootSectors.push_back(rootFirst + i);
    // The root has no "." entry, so its self reference is 0, and it is the label that makes its
    // first sector a dskRootStart.
    expectDirectory("root", rootSectors, dskRootStart, 0); // labelled by mlabel

    for (const auto& [key, value] : expected) {
        if (!key.starts_with("dirsectors:"))
            continue;
        std::vector<uint64_t> list;
        for (const std::string& word : TestImages::words(value))
            list.push_back(std::stoull(word));
        // Cuts at the first colon only, so the remainder is the directory's name as the matching
        // "dir:" key spells it.
        const std::string name = key.substr(key.find(':') + 1);
        // The second word of the "dir:" value is the first cluster, which the directory's own "."
        // entry must repeat. A missing key throws from at() and fails the test.
        const uint32_t cluster = uint32_t(std::stoul(TestImages::words(expected.at("dir:" + name)).at(1)));
        expectDirectory(name, list, dskDirectoryStart, cluster);
    }

    // File contents are no directory.
    for (const auto& [key, value] : expected) {
        if (!key.starts_with("file:") || key.find("F0.BIN") == std::string::npos)
            continue;
        const uint32_t cluster = uint32_t(std::stoul(TestImages::words(value).at(1)));
        const uint64_t dataStart = std::stoull(expected.at("fsstat.data_start"));
        const uint64_t perCluster = std::stoull(expected.at("fsstat.cluster_size")) / 512;
        // Data clusters are numbered from 2. With data starting at sector 100 and 4 sectors per
        // cluster, cluster 5 begins at 100 + 3 * 4 = 112.
        EXPECT_EQ(parser.parse(file.block(dataStart + (cluster - 2) * perCluster)), dskInvalid);
    }
    EXPECT_GT(sectors, 8);
}

INSTANTIATE_TEST_SUITE_P(Mtools, FATDirectoryImageTest, testing::Values("fat12_files.img", "fat16_files.img", "fat32_files.img"),
    [](const auto& info) {
        std::string name = info.param;
        // Cuts off ".img", because a dot is not allowed in a GoogleTest name: "fat12_files.img"
        // becomes "fat12_files".
        return name.substr(0, name.find('.'));
    });

TEST(ExFATEntryClassifierTest, EntriesOfAVolumeFilledThroughExfatFuse)
{
    const std::string image = "exfat_files.img";
    SKIP_WITHOUT_IMAGE(image);
    const auto& expected = TestImages::expected(image);
    TestImages::ImageView file(image);
    // The volume's real cluster count turns the range checks on, so the clusters named by its
    // entries are tested too.
    const ExFATEntryClassifier classifier(uint32_t(std::stoul(expected.at("dump.cluster_count"))));

    // fls: "r/r 390:\tfile 0.bin", "r/r * 393:\tfile 1.bin" (deleted) by directory.
    std::map<std::string, int> listed;
    std::istringstream fls(expected.at("fls"));
    // The recorded listing holds its lines joined by '|', which is therefore the delimiter here in
    // place of a line break.
    for (std::string line; std::getline(fls, line, '|');) {
        const std::string path = line.substr(line.find('\t') + 1);
        // The label has a category of its own and is checked for the root below; counted here, it
        // would make the number of files one too high.
        if (path.find("(Volume Label Entry)") != std::string::npos)
            continue;
        const size_t slash = path.rfind('/');
        // Counts the entry for its parent: "a/b.bin" adds to "a", and a path without a slash to
        // "", the root. Deleted entries are counted like the present ones.
        ++listed[slash == std::string::npos ? "" : path.substr(0, slash)];
    }
    ASSERT_EQ(listed.size(), 2u);

    for (const auto& [directory, count] : listed) {
        SCOPED_TRACE(directory);
        std::map<int, int> categories;
        // The root's name is empty, so its sectors are stored under the bare key "dirsectors:".
        for (const std::string& word : TestImages::words(expected.at("dirsectors:" + directory))) {
            auto block = file.block(std::stoull(word));
            for (size_t i = 0; i < 16; ++i)
                ++categories[classifier.classify(std::span<const uint8_t, 32>(&block[i * 32], 32))];
        }
        // Not one slot may be refused, deleted entries and unused ones included.
        EXPECT_EQ(categories[0], 0);
        EXPECT_EQ(categories[6], count); // every file and folder, present and deleted
        // A file entry is followed by exactly one stream entry, so the two counts must agree.
        EXPECT_EQ(categories[7], count);
        // A lower bound only, because a name entry holds 15 characters and longer names take
        // several.
        EXPECT_GE(categories[8], count);
        if (directory.empty()) {
            // Label, allocation bitmap and up-case table are entries of the root directory, one of
            // each, so the subdirectory is not asked for them.
            EXPECT_EQ(categories[2], 1);
            EXPECT_EQ(categories[4], 1);
            EXPECT_EQ(categories[5], 1);
        }
    }
}
