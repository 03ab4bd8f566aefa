// The content analyzer: its states and argument checks, the positions it examines, candidate
// order, pending files, temporary disabling, the size check, recognizer failures, unreadable
// data, and its log lines. Walking recognizers are stand-ins (ContentScanFakes.h).
#include "contentrecognition/src/ContentAnalyzer.h"

#include "contentrecognition/src/ContentAnalyzerImpl.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/tests/ContentScanFakes.h"
#include "foundation/tests/LogCapture.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace ContentRecognition;
using namespace ScanFakes;

namespace {

// Positions in these tests are mostly multiples of this: block 2 starts at 1024, block 3 at 1536.
constexpr uint32_t Block = 512;

// Zero-filled, so the headers a test puts in are the only ones it expects to be found.
std::vector<uint8_t> image(size_t blocks) { return std::vector<uint8_t>(blocks * Block, 0); }

// Takes the bytes by value: a test that changes its vector afterwards has to make a new view to
// scan the change.
TestViews::MemoryDataView viewOf(std::vector<uint8_t> bytes)
{
    return TestViews::MemoryDataView(std::move(bytes), Block, 1 << 16);
}

// A view that can be cancelled in the middle of a scan. Reads then give null, as for unreadable
// data, but isCancelled() tells the two apart: unreadable data costs positions, cancelling stops
// the scan.
class CancellableView : public TestViews::MemoryDataView {
public:
    using TestViews::MemoryDataView::MemoryDataView;
    bool isCancelled() const override { return FCancelled; }
    const uint8_t* data(uint64_t offset, uint32_t length) override
    {
        return FCancelled ? nullptr : TestViews::MemoryDataView::data(offset, length);
    }
    bool FCancelled = false;
};

// Keeps the logged order and repeated messages, so a comparison with a list also checks how often
// a line was written.
std::vector<std::string> messagesWith(LogTest::LogCapture& capture, const std::string& part)
{
    std::vector<std::string> result;
    for (const std::string& message : capture.messages()) {
        if (message.find(part) != std::string::npos)
            result.push_back(message);
    }
    return result;
}

class ContentAnalyzerTest : public testing::Test {
protected:
    // The list of recognizer runs lives outside the fixture and would carry over from the test
    // before. A test that scans twice and compares the list again clears it in between.
    void SetUp() override { analyzed().clear(); }

    // The default sector range 0..1 examines just the first byte position of each block; 0..512
    // examines each byte position.
    std::vector<Found> scan(
        Utils::DataView& view, uint64_t blocks, uint32_t sectorBegin = 0, uint32_t sectorEnd = 1)
    {
        return scanAll(FAnalyzer, fakeRegister(), view, blocks, sectorBegin, sectorEnd);
    }

    // Made anew for each test, so switches such as setOverlapping() do not leak from one test to
    // the next.
    ContentAnalyzer FAnalyzer { fakeRegister() };
};

// Definitions of a small register of their own, for what the built-in table cannot show: two
// signature-only types matching at one position, and header-match candidates after each other.
ContentTypeDefinition customDefinition(const char* name, uint8_t priority, ESizeCalculationMethod sizeMethod,
    const std::string& header, FileInf::EFileType type)
{
    // Zeroing matters for the fields not set below: pattern offset 0 puts the header into the
    // trie, and a zero second file type ends the type list.
    ContentTypeDefinition definition {};
    // Copies at most one byte less than the array, so the zero already in the last byte terminates
    // a long name.
    std::strncpy(definition.Name, name, sizeof definition.Name - 1);
    definition.Priority = priority;
    definition.ValidationMethod = vmHeaderMatch;
    definition.SizeCalculationMethod = sizeMethod;
    definition.HeaderPatterns[0].Length = uint8_t(header.size());
    std::memcpy(definition.HeaderPatterns[0].Bytes, header.data(), header.size());
    definition.MinAllowedSize = 16;
    definition.MaxAllowedSize = 1 << 20;
    definition.FileTypes[0] = type;
    return definition;
}

// The headers are prefixes of each other. "ABC" matches Walk A, Walk B and Sig C; "ABCD" matches
// all four. Candidates come by priority, 100 then 120 then 255, and the two signature types with
// equal priority come with the shorter pattern first, Sig C before Sig D.
const ContentTypeDefinition CustomDefinitions[] = {
    customDefinition("Walk A", 100, scmRecognizer, "AB", FileInf::ftZIP),
    customDefinition("Walk B", 120, scmRecognizer, "ABC", FileInf::ftRAR),
    customDefinition("Sig C", 255, scmNextHeader, "ABC", FileInf::ftZOO),
    customDefinition("Sig D", 255, scmNextHeader, "ABCD", FileInf::ft123),
};
const char* const CustomNames[] = { "ContentRecognizerWalkA", "ContentRecognizerWalkB",
    "ContentRecognizerSigC", "ContentRecognizerSigD" };

// The index is a template argument because a factory is given nothing but the view; each instance
// is a separate function tied to its own definition and name.
template <size_t I> std::shared_ptr<ContentRecognizer> customFactory(Utils::DataView* view)
{
    return std::make_shared<FakeRecognizer>(view, &CustomDefinitions[I], CustomNames[I]);
}

const ContentTypeRegister& customRegister()
{
    // Static, so the entries and the register over them are built once, at first use, and stay for
    // later analyzers.
    static const ContentTypeRegisterEntry entries[] = {
        { &CustomDefinitions[0], &customFactory<0>, CustomNames[0] },
        { &CustomDefinitions[1], &customFactory<1>, CustomNames[1] },
        { &CustomDefinitions[2], &customFactory<2>, CustomNames[2] },
        { &CustomDefinitions[3], &customFactory<3>, CustomNames[3] },
    };
    static const ContentTypeRegister types(entries);
    return types;
}

} // namespace

// Before begin() the scan calls answer resInactive rather than fail in some other way. The total
// is 1 and not 0, so a caller that divides the position by it gets 0 while idle.
TEST_F(ContentAnalyzerTest, IdleAnalyzerAnswersInactive)
{
    EXPECT_EQ(FAnalyzer.contentTypeCount(), 183u);
    EXPECT_EQ(FAnalyzer.scanStep(), ErrorCodes::resInactive);
    EXPECT_EQ(FAnalyzer.end(), ErrorCodes::resInactive);
    EXPECT_EQ(FAnalyzer.currentPosition(), 0u);
    EXPECT_EQ(FAnalyzer.totalSize(), 1u);
    EXPECT_FALSE(FAnalyzer.isFinished());
    RecognizedFile file;
    EXPECT_FALSE(FAnalyzer.popResult(file));
}

// Indices run from 0 to 182 for the 183 types, and the one after the last gives null. Names are
// compared exactly, with upper and lower case distinct.
TEST_F(ContentAnalyzerTest, ContentTypesAreFoundByIndexAndName)
{
    EXPECT_EQ(FAnalyzer.contentType(182)->definition(), &DefinitionZOO);
    EXPECT_EQ(FAnalyzer.contentType(183), nullptr);
    EXPECT_EQ(FAnalyzer.findContentType("ZIP Archive"), FAnalyzer.contentType(57));
    EXPECT_EQ(FAnalyzer.findContentType("zip archive"), nullptr);
    // Of equal display names the first type answers.
    EXPECT_EQ(FAnalyzer.findContentType("Lotus 1-2-3 File"), FAnalyzer.contentType(59));
}

// The sector range is half-open within a block of 512 bytes. Its end may be 512 but not 513, and
// its begin must be below 512 even when the range is empty: 7..7 is accepted, 512..512 is not.
// Zero blocks are allowed on a view that has data but not on an empty one, and 9 blocks exceed the
// 8 the view holds.
TEST_F(ContentAnalyzerTest, BeginChecksItsArguments)
{
    auto view = viewOf(image(8));
    TestViews::MemoryDataView empty(std::vector<uint8_t>(), Block, 4096);
    struct Case {
        Utils::DataView* source;
        uint64_t blocks;
        uint32_t sectorBegin, sectorEnd;
        ErrorCodes::EResult result;
    };
    const Case cases[] = {
        { &view, 8, 0, 1, ErrorCodes::resOK },
        { &view, 8, 0, 512, ErrorCodes::resOK },
        { &view, 8, 0, 513, ErrorCodes::resInvalidParameter },
        { &view, 8, 512, 512, ErrorCodes::resInvalidParameter },
        { &view, 8, 5, 4, ErrorCodes::resInvalidParameter },
        { &view, 8, 7, 7, ErrorCodes::resOK },
        { &view, 0, 0, 1, ErrorCodes::resOK },
        { &view, 9, 0, 1, ErrorCodes::resInvalidParameter },
        { &empty, 0, 0, 1, ErrorCodes::resInvalidParameter },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.blocks << " blocks, " << c.sectorBegin << ".." << c.sectorEnd);
        EXPECT_EQ(FAnalyzer.begin(*c.source, c.blocks, c.sectorBegin, c.sectorEnd), c.result);
        // An accepted begin() leaves the scan running; without end() the next case would get
        // resActive instead of its own answer.
        if (c.result == ErrorCodes::resOK) {
            EXPECT_EQ(FAnalyzer.end(), ErrorCodes::resOK);
        }
    }
}

// Settings are fixed from begin() to end(), and the same setters work again afterwards. Four
// blocks give a total of 2048 bytes, and one step moves the position by one block, from 0 to 512.
TEST_F(ContentAnalyzerTest, RunningScanRefusesChangesAndASecondBegin)
{
    auto view = viewOf(image(4));
    ASSERT_EQ(FAnalyzer.begin(view, 4, 0, 1), ErrorCodes::resOK);
    EXPECT_EQ(FAnalyzer.begin(view, 4, 0, 1), ErrorCodes::resActive);
    EXPECT_EQ(FAnalyzer.setOverlapping(false), ErrorCodes::resActive);
    EXPECT_EQ(FAnalyzer.setDefragmentation(true), ErrorCodes::resActive);
    EXPECT_EQ(FAnalyzer.totalSize(), 2048u);
    EXPECT_EQ(FAnalyzer.currentPosition(), 0u);
    EXPECT_EQ(FAnalyzer.scanStep(), ErrorCodes::resOK);
    EXPECT_EQ(FAnalyzer.currentPosition(), 512u);
    EXPECT_EQ(FAnalyzer.end(), ErrorCodes::resOK);
    EXPECT_EQ(FAnalyzer.setOverlapping(false), ErrorCodes::resOK);
    EXPECT_EQ(FAnalyzer.setDefragmentation(false), ErrorCodes::resOK);
}

// No reassembly factory is installed here. The setter still accepts the switch; the refusal comes
// from begin(), which then leaves the analyzer inactive. That is why the switch can be turned back
// without a call of end() first.
TEST_F(ContentAnalyzerTest, ScanWithReassemblyIsNotAvailable)
{
    auto view = viewOf(image(4));
    ASSERT_EQ(FAnalyzer.setDefragmentation(true), ErrorCodes::resOK);
    EXPECT_EQ(FAnalyzer.begin(view, 4, 0, 1), ErrorCodes::resNotImplemented);
    EXPECT_FALSE(FAnalyzer.isFinished());
    EXPECT_EQ(FAnalyzer.scanStep(), ErrorCodes::resInactive);
    ASSERT_EQ(FAnalyzer.setDefragmentation(false), ErrorCodes::resOK);
    EXPECT_EQ(FAnalyzer.begin(view, 4, 0, 1), ErrorCodes::resOK);
}

TEST_F(ContentAnalyzerTest, ReassemblyKeepsTheJpegAndQuickTimeTypes)
{
    // What the reassembly cannot handle is still carved, so its types stay active; their files
    // on its grid are held back until it has passed them.
    ContentAnalyzerImpl& impl = FAnalyzer.implementation();
    // isTypeActive() takes an index while the lookup by name gives a pointer, so the index is
    // found by comparing pointers.
    const auto active = [&](const char* name) {
        const ContentType* type = FAnalyzer.findContentType(name);
        for (uint32_t i = 0; i < FAnalyzer.contentTypeCount(); ++i) {
            if (FAnalyzer.contentType(i) == type)
                return impl.isTypeActive(i);
        }
        return false;
    };
    ASSERT_EQ(FAnalyzer.setDefragmentation(true), ErrorCodes::resOK);
    for (const char* name : { "Exif JPEG", "JFIF JPEG", "Generic JPEG", "QuickTime", "Advanced Audio Coding" })
        EXPECT_TRUE(active(name)) << name;
}

// The header at 0 shows that no position is examined: with zero blocks the scan is finished as
// soon as it begins. It is still active until end(), so a step answers resOK and not resInactive.
TEST_F(ContentAnalyzerTest, ZeroBlocksFinishAtOnce)
{
    auto bytes = image(4);
    put(bytes, 0, "\xDC\xA7\xC4\xFD");
    auto view = viewOf(bytes);
    ASSERT_EQ(FAnalyzer.begin(view, 0, 0, 1), ErrorCodes::resOK);
    EXPECT_TRUE(FAnalyzer.isFinished());
    EXPECT_EQ(FAnalyzer.scanStep(), ErrorCodes::resOK);
    RecognizedFile file;
    EXPECT_FALSE(FAnalyzer.popResult(file));
    EXPECT_EQ(FAnalyzer.end(), ErrorCodes::resOK);
}

TEST_F(ContentAnalyzerTest, SectorOffsetsChooseThePositions)
{
    auto bytes = image(4);
    put(bytes, 512 + 100, "\xDC\xA7\xC4\xFD"); // ZOO
    auto view = viewOf(bytes);
    EXPECT_TRUE(scan(view, 4, 0, 1).empty());
    EXPECT_EQ(scan(view, 4, 0, 512), (std::vector<Found> { found("ZOO", 612, 2048, FileInf::ftZOO) }));
    EXPECT_EQ(scan(view, 4, 100, 101), (std::vector<Found> { found("ZOO", 612, 2048, FileInf::ftZOO) }));
    EXPECT_TRUE(scan(view, 4, 101, 512).empty());
    // Equal offsets examine nothing; every step only advances the block.
    EXPECT_TRUE(scan(view, 4, 100, 100).empty());
}

TEST_F(ContentAnalyzerTest, JpegHeaderRunsFiveRecognizersInPriorityOrder)
{
    auto bytes = image(4);
    put(bytes, 0, "\xFF\xD8\xFF\xE0");
    auto view = viewOf(bytes);
    EXPECT_TRUE(scan(view, 4).empty());
    const std::vector<std::string> order { "ContentRecognizerJFIFJPEG",
        "ContentRecognizerAdvancedAudioCoding", "ContentRecognizerMPEG3", "ContentRecognizerExifJPEG",
        "ContentRecognizerGenericJPEG" };
    EXPECT_EQ(analyzed(), order);

    // When all of them find a file, all still run while the candidates are collected, and
    // the first one wins.
    analyzed().clear();
    putCommand(bytes, 0, "SIZE", 1024);
    auto sized = viewOf(bytes);
    EXPECT_EQ(scan(sized, 4), (std::vector<Found> { found("JFIFJPEG", 0, 1024, FileInf::ftJFIFJPEG) }));
    EXPECT_EQ(analyzed(), order);
}

// MP3 is a stream whose frames could each look like a new file, so a found MP3 switches its own
// type off up to its end at 1536. Other types go on being tried inside it.
TEST_F(ContentAnalyzerTest, StreamTypeIsOffInsideItsFile)
{
    auto bytes = image(6);
    put(bytes, 0, "ID3");
    putCommand(bytes, 0, "SIZE", 1536, "MPEG3");
    bytes[512] = bytes[1024] = bytes[1536] = 0xFF;
    auto view = viewOf(bytes);
    LogTest::LogCapture capture;
    EXPECT_EQ(scan(view, 6), (std::vector<Found> { found("MPEG3", 0, 1536, FileInf::ftMP3) }));
    // The runs by position: AAC and MP3 at 0, AAC alone at 512 and at 1024, then both again at
    // 1536, where the file has ended.
    EXPECT_EQ(analyzed(),
        (std::vector<std::string> { "ContentRecognizerAdvancedAudioCoding", "ContentRecognizerMPEG3",
            "ContentRecognizerAdvancedAudioCoding", "ContentRecognizerAdvancedAudioCoding",
            "ContentRecognizerAdvancedAudioCoding", "ContentRecognizerMPEG3" }));
    const std::vector<std::string> lines = capture.lines();
    std::vector<std::string> switches;
    for (const std::string& line : lines) {
        if (line.find("tempDisable") != std::string::npos || line.find("reenable") != std::string::npos)
            switches.push_back(line);
    }
    ASSERT_EQ(switches.size(), 2u);
    EXPECT_EQ(switches[0],
        "00:00:00.000 (info) (T:0) ContentAnalyzerImpl.cpp:L "
        "[ContentRecognition::ContentAnalyzerImpl::tempDisable] "
        "this=[ContentAnalyzerImpl: CurrentBlock=0 BeginBlock=0 EndBlock=6 EndOfRecognizedData=1536]: "
        "tempDisable Moving Picture Experts Group 3 Audio until 1536");
    // Block 3 starts at 1536, exactly the end of the file. The type is switched on before the
    // candidates of that position are collected, so MP3 can start there again.
    EXPECT_EQ(switches[1],
        "00:00:00.000 (info) (T:0) ContentAnalyzerImpl.cpp:L "
        "[ContentRecognition::ContentAnalyzerImpl::reenableUntilOffset] "
        "this=[ContentAnalyzerImpl: CurrentBlock=3 BeginBlock=0 EndBlock=6 EndOfRecognizedData=1536]: "
        "reenable Moving Picture Experts Group 3 Audio at 1536");
}

// One recognizer run gives two files, 0..1024 and 0..3072, and each disables the type for its own
// range. Reaching 1024 lifts only the first of the two, as the log shows, and the type stays off
// until 3072. MP3 therefore runs at 0, 3072 and 3584, which makes the count 3.
TEST_F(ContentAnalyzerTest, TypeDisabledTwiceReturnsAfterBothRanges)
{
    auto bytes = image(8);
    put(bytes, 0, "ID3");
    putCommand(bytes, 0, "TWO!", 1024, "MPEG3", 3072);
    for (size_t block = 1; block < 8; ++block)
        bytes[block * Block] = 0xFF;
    auto view = viewOf(bytes);
    LogTest::LogCapture capture;
    const auto files = scan(view, 8);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1], found("MPEG3", 0, 3072, FileInf::ftMP3));
    // MP3 runs again only at 3072, though the first range ended at 1024.
    EXPECT_EQ(std::count(analyzed().begin(), analyzed().end(), "ContentRecognizerMPEG3"), 3);
    EXPECT_EQ(messagesWith(capture, "reenable"),
        (std::vector<std::string> { "reenable Moving Picture Experts Group 3 Audio at 1024",
            "reenable Moving Picture Experts Group 3 Audio at 3072" }));
}

// Here the header bytes do not stand at the start of the file. "ftyp" is 4 bytes in and "ustar"
// 257 bytes in, yet the files must begin at 1024 and 3584, the examined positions, and not where
// the bytes matched.
TEST_F(ContentAnalyzerTest, OffsetPatternsOpenTheFileAtThePosition)
{
    auto bytes = image(8);
    // The length 12 is passed because the string starts with zero bytes, which would otherwise end
    // it at once. The literal is split after \x18 because the f of "ftyp" is a hex digit and would
    // be read as part of the escape.
    put(bytes, 1024,
        std::string("\0\0\0\x18"
                    "ftypisom",
            12));
    putCommand(bytes, 1024, "SIZE", 2048, "QuickTime");
    put(bytes, 3584 + 257, "ustar");
    putCommand(bytes, 3584, "SIZE", 512, "TapeArchive");
    auto view = viewOf(bytes);
    EXPECT_EQ(scan(view, 8),
        (std::vector<Found> { found("QuickTime", 1024, 3072, FileInf::ftMOV),
            found("TapeArchive", 3584, 4096, FileInf::ftTAR) }));
}

// A signature-only type has no recognizer to size it, so its file stays pending until something
// ends it: its maximum size, the next file found or the end of the scan. The image has one case of
// each, and AIFF between them is sized by its recognizer, 4608 + 600 = 5208.
TEST_F(ContentAnalyzerTest, SignatureOnlyFilesEndAtTheNextHeaderOrTheirMaximum)
{
    auto bytes = image(16);
    put(bytes, 0, "[InternetShortcut]");
    // Given with its length, since the header contains zero bytes.
    put(bytes, 1024, std::string("\x4C\x00\x00\x00\x01\x14\x02\x00", 8));
    put(bytes, 3584, "\xCA\xFE\xBA\xBE");
    put(bytes, 4608, "FORM");
    putCommand(bytes, 4608, "SIZE", 600, "AIFF");
    put(bytes, 6144, "\xDC\xA7\xC4\xFD");
    auto view = viewOf(bytes);
    EXPECT_EQ(scan(view, 16),
        (std::vector<Found> {
            found("URL", 0, 512, FileInf::ftURL), // its maximum: 512 bytes
            found("LNK", 1024, 3072, FileInf::ftLNK), // its maximum: 2048 bytes
            found("CLASS", 3584, 4608, FileInf::ftCLASS), // up to the next file
            found("AIFF", 4608, 5208, FileInf::ftIFF),
            found("ZOO", 6144, 8192, FileInf::ftZOO), // the last keeps the rest of the scan
        }));
}

// The end is noticed only at an examined position, so the size is a whole number of blocks: 1954 *
// 512 = 1000448. The image has 2100 blocks so that the scan gets past that point and the file is
// not ended by the scan's end instead.
TEST_F(ContentAnalyzerTest, DialUpNumbersEndAtTheFirstPositionBeyondTheirMaximum)
{
    auto bytes = image(2100);
    put(bytes, 0, "[Phone]\r\nDial_As");
    auto view = viewOf(bytes);
    EXPECT_EQ(scan(view, 2100), (std::vector<Found> { found("DUN", 0, 1000448, FileInf::ftDUN) }));
}

// The end comes from the number of blocks given to begin() and not from the size of the view. The
// view holds 8 blocks both times; a scan of 6 ends the file at 6 * 512 = 3072.
TEST_F(ContentAnalyzerTest, LastPendingFileEndsAtTheScansEnd)
{
    auto bytes = image(8);
    put(bytes, 1024, "\xDC\xA7\xC4\xFD");
    auto view = viewOf(bytes);
    EXPECT_EQ(scan(view, 8), (std::vector<Found> { found("ZOO", 1024, 4096, FileInf::ftZOO) }));
    EXPECT_EQ(scan(view, 6), (std::vector<Found> { found("ZOO", 1024, 3072, FileInf::ftZOO) }));
}

// The first candidate with a result settles the position even if its size is then rejected. JFIF
// finds 100 bytes, below its minimum of 128, so no JPEG is delivered and the later JPEG types are
// not used in its place, which is why there is one message. The pending ZOO file still ends at
// 2048, where the rejected file starts.
TEST_F(ContentAnalyzerTest, ResultOutsideTheLimitsStillWins)
{
    auto bytes = image(8);
    put(bytes, 0, "\xDC\xA7\xC4\xFD");
    put(bytes, 2048, "\xFF\xD8\xFF\xE0");
    putCommand(bytes, 2048, "SIZE", 100); // every JPEG stand-in finds 100 bytes; JFIF needs 128
    auto view = viewOf(bytes);
    LogTest::LogCapture capture;
    EXPECT_EQ(scan(view, 8), (std::vector<Found> { found("ZOO", 0, 2048, FileInf::ftZOO) }));
    EXPECT_EQ(messagesWith(capture, "Calculated size"),
        (std::vector<std::string> {
            "Calculated size 100 outside min/max range 128-134217728 of type JFIF JPEG" }));
}

TEST_F(ContentAnalyzerTest, ResultsAreShiftedAndMayHaveGaps)
{
    auto bytes = image(8);
    put(bytes, 1024, "FORM");
    putCommand(bytes, 1024, "GAPS", 100, "AIFF");
    auto view = viewOf(bytes);
    std::vector<RecognizedFile> records;
    LogTest::LogCapture capture;
    scanAll(FAnalyzer, fakeRegister(), view, 8, 0, 1, &records);
    ASSERT_EQ(records.size(), 1u);
    Utils::ExtentSet expected;
    expected.append(1024, 1124);
    expected.append(1224, 1324);
    EXPECT_EQ(records[0].FLayout, expected);
    EXPECT_EQ(records[0].FContentType, FAnalyzer.findContentType("AIFF/AIFC Sound"));
    EXPECT_STREQ(records[0].FName, "");
    EXPECT_EQ(messagesWith(capture, "finalize"),
        (std::vector<std::string> { "finalize 'AIFF/AIFC Sound' Extent count 2 Size 200" }));
}

// The file would end at 3072 + 3000 = 6072. The scan of 8 blocks cuts it at 4096, the one of 7
// blocks at 3584, although the view has data beyond that.
TEST_F(ContentAnalyzerTest, FileAnnouncedPastTheScansEndIsCutThere)
{
    // A header near the end whose file would run 3000 bytes on: what the source holds is the
    // file, and nothing past the scan's end is reported.
    auto bytes = image(8);
    put(bytes, 3072, "FORM");
    putCommand(bytes, 3072, "SIZE", 3000, "AIFF");
    auto view = viewOf(bytes);
    std::vector<RecognizedFile> records;
    scanAll(FAnalyzer, fakeRegister(), view, 8, 0, 1, &records);
    ASSERT_EQ(records.size(), 1u);
    Utils::ExtentSet expected;
    expected.append(3072, 4096);
    EXPECT_EQ(records[0].FLayout, expected);

    // A scan of fewer blocks ends earlier, and cuts there.
    records.clear();
    scanAll(FAnalyzer, fakeRegister(), view, 7, 0, 1, &records);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].FLayout.endPos(), 3584u);
}

// Pins the complete log text of a pending file, from match to delivery. The count of three means
// that another line logged on this path fails the test too.
TEST_F(ContentAnalyzerTest, PendingAndFinalizeLinesNameTheFile)
{
    auto bytes = image(4);
    put(bytes, 1024, "\xDC\xA7\xC4\xFD");
    auto view = viewOf(bytes);
    LogTest::LogCapture capture;
    scan(view, 4);
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 3u);
    // Logged before the match has any effect, so EndOfRecognizedData is still 0; in the next line
    // it has become 1024, the start of the queued file. Priority 255 appears as an escaped byte
    // and not as a number.
    EXPECT_EQ(lines[0],
        "00:00:00.000 (debug) (T:0) ContentAnalyzerImpl.cpp:L "
        "[ContentRecognition::ContentAnalyzerImpl::doScanStep] "
        "this=[ContentAnalyzerImpl: CurrentBlock=2 BeginBlock=0 EndBlock=4 EndOfRecognizedData=0]: "
        "Recognized "
        "CurCTD=[ContentTypeDefinition: Name='ZOO Archive' Priority=\\\\xFF ValidationMethod=0 "
        "SizeCalculationMethod=1 ScanFlags=0 MinAllowedSize=512 MaxAllowedSize=32000000]");
    // The end offset is the start plus the type's maximum size, 1024 + 32000000 = 32001024.
    EXPECT_EQ(lines[1],
        "00:00:00.000 (debug) (T:0) ContentAnalyzerImpl.cpp:L "
        "[ContentRecognition::ContentAnalyzerImpl::doScanStep] "
        "this=[ContentAnalyzerImpl: CurrentBlock=2 BeginBlock=0 EndBlock=4 EndOfRecognizedData=1024]: Queued "
        "pending recognized ZOO Archive with max size 32000000 and max end offset 32001024");
    // Written once the scan has reached block 4, its end, which closes the file at 2048.
    EXPECT_EQ(lines[2],
        "00:00:00.000 (debug) (T:0) ContentAnalyzerImpl.cpp:L "
        "[ContentRecognition::ContentAnalyzerImpl::finalize] "
        "this=[ContentAnalyzerImpl: CurrentBlock=4 BeginBlock=0 EndBlock=4 EndOfRecognizedData=1024]: "
        "finalize "
        "'ZOO Archive' Offset 1024 EOF 2048 Size 1024");
}

// Looks at the switch twice: between scans, by what is found, and during a running scan, by the
// flag that marks the header index as out of date. Types may be switched while scanning, unlike
// the analyzer's own settings.
TEST_F(ContentAnalyzerTest, DisabledTypeIsNotACandidate)
{
    auto bytes = image(4);
    put(bytes, 512, "\xDC\xA7\xC4\xFD");
    auto view = viewOf(bytes);
    ContentType& zoo = *FAnalyzer.findContentType("ZOO Archive");
    zoo.setEnabled(false);
    EXPECT_TRUE(scan(view, 4).empty());
    zoo.setEnabled(true);
    EXPECT_EQ(scan(view, 4).size(), 1u);

    // A change takes effect at the next position; the same value again changes nothing.
    ContentAnalyzerImpl& impl = FAnalyzer.implementation();
    // The flag is set by begin() and cleared by the first step, which brings the index up to date
    // before it looks for candidates.
    ASSERT_EQ(FAnalyzer.begin(view, 4, 0, 1), ErrorCodes::resOK);
    EXPECT_TRUE(impl.isHeaderIndexDirty());
    EXPECT_EQ(FAnalyzer.scanStep(), ErrorCodes::resOK);
    EXPECT_FALSE(impl.isHeaderIndexDirty());
    zoo.setEnabled(true);
    EXPECT_FALSE(impl.isHeaderIndexDirty());
    // The first step took block 0, so the next one examines 512, where the ZOO header is.
    // Switching the type off now has to be enough to keep it from being found.
    zoo.setEnabled(false);
    EXPECT_TRUE(impl.isHeaderIndexDirty());
    EXPECT_EQ(FAnalyzer.scanStep(), ErrorCodes::resOK);
    RecognizedFile file;
    EXPECT_FALSE(FAnalyzer.popResult(file));
    EXPECT_EQ(FAnalyzer.end(), ErrorCodes::resOK);
    zoo.setEnabled(true);
}

// Each byte position is examined here, so the headers off the block grid count as well. The MP3
// recognizer reports the ranges 0..1024 and 0..2048, and without overlap the scan takes up
// candidates again only from 2048 on.
TEST_F(ContentAnalyzerTest, WithoutOverlapPositionsInsideAFileAreSkipped)
{
    auto bytes = image(8);
    put(bytes, 0, "ID3");
    putCommand(bytes, 0, "TWO!", 1024, "MPEG3", 2048);
    bytes[700] = 0xFF; // inside the file, off a block start
    put(bytes, 1536, "\xDC\xA7\xC4\xFD"); // inside: not found without overlap
    bytes[2048 + 100] = 0xFF;
    auto view = viewOf(bytes);

    LogTest::LogCapture capture;
    ASSERT_EQ(FAnalyzer.setOverlapping(false), ErrorCodes::resOK);
    // Four recognizer runs are expected: AAC and MP3 at 0, and both again at 2148, after the two
    // ranges have ended. The bytes at 700 and 1536 match patterns too but lie inside the longer
    // file.
    const auto files = scan(view, 8, 0, 512);
    EXPECT_EQ(files.size(), 2u);
    // Only the AAC stand-in at 0 and the one at 2148 ran; MP3 only at 0.
    EXPECT_EQ(analyzed(),
        (std::vector<std::string> { "ContentRecognizerAdvancedAudioCoding", "ContentRecognizerMPEG3",
            "ContentRecognizerAdvancedAudioCoding", "ContentRecognizerMPEG3" }));
    // The first range ends inside the second file: it is re-enabled there all the same.
    EXPECT_EQ(messagesWith(capture, "reenable").size(), 2u);

    analyzed().clear();
    // With overlap the ZOO header at 1536 is found inside the MP3 file. Nothing later ends it, so
    // it reaches the end of the scan at 4096.
    ASSERT_EQ(FAnalyzer.setOverlapping(true), ErrorCodes::resOK);
    const auto overlapping = scan(view, 8, 0, 512);
    EXPECT_EQ(overlapping.size(), 3u);
    EXPECT_EQ(overlapping.back(), found("ZOO", 1536, 4096, FileInf::ftZOO));
}

// An error code returned by a recognizer stops the scan, while an exception costs just one
// candidate. Steps one and two pass blocks 0 and 1, and the third fails at 1024. The position
// stays there and further steps repeat the error. The ZOO file pending since 0 is never delivered,
// since end() drops it.
TEST_F(ContentAnalyzerTest, FailingRecognizerEndsTheScanUntilEnd)
{
    auto bytes = image(8);
    put(bytes, 0, "\xDC\xA7\xC4\xFD");
    put(bytes, 1024, "FORM");
    putCommand(bytes, 1024, "FAIL", 0, "AIFF");
    auto view = viewOf(bytes);
    ASSERT_EQ(FAnalyzer.begin(view, 8, 0, 1), ErrorCodes::resOK);
    EXPECT_EQ(FAnalyzer.scanStep(), ErrorCodes::resOK);
    EXPECT_EQ(FAnalyzer.scanStep(), ErrorCodes::resOK);
    EXPECT_EQ(FAnalyzer.scanStep(), ErrorCodes::resInternalError);
    EXPECT_EQ(FAnalyzer.currentPosition(), 1024u);
    EXPECT_FALSE(FAnalyzer.isFinished());
    EXPECT_EQ(FAnalyzer.scanStep(), ErrorCodes::resInternalError);
    EXPECT_EQ(FAnalyzer.end(), ErrorCodes::resOK);
    RecognizedFile file;
    EXPECT_FALSE(FAnalyzer.popResult(file));
}

// Four headers, one for each pairing of failure and validation method: JFIF throws at 0 and fails
// a read at 1024, AIFF does the same at 2048 and 3072. Only the last leaves a file, 3072 + 600 =
// 3672, because its result was added before the read failed.
TEST_F(ContentAnalyzerTest, ExceptionsOfARecognizerCostOnlyItsCandidate)
{
    auto bytes = image(8);
    put(bytes, 0, "\xFF\xD8\xFF\xE0");
    putCommand(bytes, 0, "THRW", 0, "JFIFJPEG");
    put(bytes, 1024, "\xFF\xD8\xFF\xE0");
    putCommand(bytes, 1024, "DACC", 700, "JFIFJPEG");
    put(bytes, 2048, "FORM");
    putCommand(bytes, 2048, "THRW", 0, "AIFF");
    put(bytes, 3072, "FORM");
    putCommand(bytes, 3072, "DACC", 600, "AIFF");
    auto view = viewOf(bytes);
    LogTest::LogCapture capture;
    // A recognizer-match type that throws is no candidate; a header-match type keeps the
    // results it added before a read failed, and loses them to any other exception.
    EXPECT_EQ(scan(view, 8), (std::vector<Found> { found("AIFF", 3072, 3672, FileInf::ftIFF) }));
    std::vector<std::string> warnings, reads;
    for (const std::string& message : capture.messages()) {
        if (message.find("failed") != std::string::npos)
            warnings.push_back(message);
        // Matches at the start of the message only. Failed reads are logged in this form, apart
        // from the "failed" warnings, so the two lists do not overlap.
        if (message.rfind("DataAccessError ", 0) == 0)
            reads.push_back(message);
    }
    EXPECT_EQ(warnings,
        (std::vector<std::string> { "Recognizer of JFIF JPEG failed: broken walk",
            "Recognizer of AIFF/AIFC Sound failed: broken walk" }));
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].rfind("DataAccessError [DataAccessError:", 0), 0u) << reads[0];
}

// This exception gives the handler no text, so the warning ends after "failed" without a colon and
// a reason. The scan goes on and finds the AIFF file at 1024.
TEST_F(ContentAnalyzerTest, ForeignExceptionsCostOnlyTheirCandidate)
{
    auto bytes = image(8);
    put(bytes, 0, "FORM");
    putCommand(bytes, 0, "THRX", 0, "AIFF");
    put(bytes, 1024, "FORM");
    putCommand(bytes, 1024, "SIZE", 600, "AIFF");
    auto view = viewOf(bytes);
    LogTest::LogCapture capture;
    EXPECT_EQ(scan(view, 8), (std::vector<Found> { found("AIFF", 1024, 1624, FileInf::ftIFF) }));
    EXPECT_EQ(messagesWith(capture, "failed"), (std::vector<std::string> { "Recognizer of AIFF/AIFC Sound failed" }));
}

// Blocks 2 and 3 cannot be read, so the CLASS header at 1536 is not seen and does not end the ZOO
// file, which runs on to the next header at 3072. The two failed positions are joined into one
// range, both in the log line and in unreadableRanges().
TEST_F(ContentAnalyzerTest, UnreadableDataCostsOnlyItsPositions)
{
    auto bytes = image(8);
    put(bytes, 0, "\xDC\xA7\xC4\xFD");
    put(bytes, 1536, "\xCA\xFE\xBA\xBE"); // on the unreadable range: lost
    put(bytes, 3072, "\xCA\xFE\xBA\xBE");
    auto view = viewOf(bytes);
    view.failReads(1024, 2048);
    LogTest::LogCapture capture;
    EXPECT_EQ(scan(view, 8),
        (std::vector<Found> {
            found("ZOO", 0, 3072, FileInf::ftZOO), found("CLASS", 3072, 4096, FileInf::ftCLASS) }));
    EXPECT_EQ(messagesWith(capture, "Unreadable"),
        (std::vector<std::string> { "Unreadable source data, no file searched in it Begin=1024 End=2048" }));
    Utils::ExtentSet unreadable;
    unreadable.add(1024, 2048);
    EXPECT_EQ(FAnalyzer.unreadableRanges(), unreadable);

    // An unreadable end of the scan is reported at the end.
    view.healReads();
    // The failure starts inside block 6, whose beginning at 3072 can still be read and searched.
    // Block 7 is the first one lost, so the reported range begins at 3584 and not at 3500. No
    // readable position follows, which leaves the report to the end of the scan.
    view.failReads(3500, 4096);
    const auto files = scan(view, 8);
    EXPECT_EQ(messagesWith(capture, "Unreadable"),
        (std::vector<std::string> { "Unreadable source data, no file searched in it Begin=3584 End=4096" }));
}

// Null reads alone would be taken as unreadable positions and passed over. With isCancelled() true
// the step returns an error instead, repeats it on the next call and leaves the scan unfinished
// until end().
TEST_F(ContentAnalyzerTest, CancelledSourceEndsTheScan)
{
    CancellableView view(image(8), Block, 1 << 16);
    ASSERT_EQ(FAnalyzer.begin(view, 8, 0, 1), ErrorCodes::resOK);
    EXPECT_EQ(FAnalyzer.scanStep(), ErrorCodes::resOK);
    view.FCancelled = true;
    EXPECT_EQ(FAnalyzer.scanStep(), ErrorCodes::resDataViewError);
    EXPECT_EQ(FAnalyzer.scanStep(), ErrorCodes::resDataViewError);
    EXPECT_FALSE(FAnalyzer.isFinished());
    EXPECT_EQ(FAnalyzer.end(), ErrorCodes::resOK);
}

// The first step finds a whole AIFF file of 512 bytes, and it waits to be fetched. end() empties
// that queue, so a caller has to take the results with popResult() before ending the scan.
TEST_F(ContentAnalyzerTest, EndDropsWhatWasNotTaken)
{
    auto bytes = image(4);
    put(bytes, 0, "FORM");
    putCommand(bytes, 0, "SIZE", 512, "AIFF");
    auto view = viewOf(bytes);
    ASSERT_EQ(FAnalyzer.begin(view, 4, 0, 1), ErrorCodes::resOK);
    EXPECT_EQ(FAnalyzer.scanStep(), ErrorCodes::resOK);
    EXPECT_EQ(FAnalyzer.end(), ErrorCodes::resOK);
    RecognizedFile file;
    EXPECT_FALSE(FAnalyzer.popResult(file));
}

// A matching header alone does not settle a position: the first candidate that gives a result
// does. Sig C matches "ABC" here too, but it comes after Walk B by priority and is not queued. The
// file ends at 512 + 1024 = 1536.
TEST(ContentAnalyzerCustomTest, CandidatesWithoutResultsArePassedOver)
{
    // Walk A (priority 100) finds nothing, Walk B (120) finds the file.
    std::vector<uint8_t> bytes(8 * Block, 0);
    put(bytes, 512, "ABC");
    putCommand(bytes, 512, "SIZE", 1024, "WalkB");
    auto view = viewOf(bytes);
    ContentAnalyzer analyzer(customRegister());
    analyzed().clear();
    const auto files = scanAll(analyzer, customRegister(), view, 8);
    EXPECT_EQ(
        files, (std::vector<Found> { Found { "ContentRecognizerWalkB", 512, 1536, 1024, FileInf::ftRAR } }));
    EXPECT_EQ(analyzed(), (std::vector<std::string> { "ContentRecognizerWalkA", "ContentRecognizerWalkB" }));
}

// Walk A and Walk B match as well but find nothing without a command. Sig C, with the shorter
// pattern, is queued first, and Sig D then closes it at its own start, which leaves 1024..1024.
// Sig D stays pending up to the end of the scan, 4096 - 1024 = 3072 bytes.
TEST(ContentAnalyzerCustomTest, TwoSignatureTypesAtOnePositionKeepTheSecond)
{
    std::vector<uint8_t> bytes(8 * Block, 0);
    put(bytes, 1024, "ABCD");
    auto view = viewOf(bytes);
    ContentAnalyzer analyzer(customRegister());
    LogTest::LogCapture capture;
    // Sig C is queued and closed at once by Sig D: it is empty, and not reported.
    const auto files = scanAll(analyzer, customRegister(), view, 8);
    EXPECT_EQ(
        files, (std::vector<Found> { Found { "ContentRecognizerSigD", 1024, 4096, 3072, FileInf::ft123 } }));
    EXPECT_EQ(messagesWith(capture, "Dropped"),
        (std::vector<std::string> { "Dropped empty pending Sig C at 1024" }));
}

TEST(ContentAnalyzerHeaderTestTest, ErasedFlashCreatesNoAudioStreamRecognizer)
{
    // The stand-ins with the audio stream types' own header tests: over erased flash (which
    // matches their one-byte pattern FF at every position) neither runs; at a tag or a frame
    // header they run as before.
    static const std::vector<ContentTypeRegisterEntry> entries = [] {
        std::vector<ContentTypeRegisterEntry> list(fakeRegisterEntries());
        const auto builtIn = builtInContentTypeEntries();
        for (size_t i = 0; i < list.size(); ++i)
            list[i].mayStartAt = builtIn[i].mayStartAt;
        return list;
    }();
    static const ContentTypeRegister types(entries);

    // With the pattern FF matching at each of the 64 positions, the runs recorded at the end show
    // how many of them the header tests let through.
    std::vector<uint8_t> bytes(64 * Block, 0xFF);
    put(bytes, 10 * Block, "ID3");
    putCommand(bytes, 10 * Block, "SIZE", Block, "MPEG3");
    put(bytes, 20 * Block, "\xFF\xFB\x90\x40");
    putCommand(bytes, 20 * Block, "SIZE", Block, "AdvancedAudioCoding");
    auto view = viewOf(bytes);
    analyzed().clear();
    ContentAnalyzer analyzer(types);
    const auto files = scanAll(analyzer, types, view, 64);
    EXPECT_EQ(files,
        (std::vector<Found> { found("MPEG3", 10 * Block, 11 * Block, FileInf::ftMP3) }));
    // At 10 both audio types (ID3 may start either), at 20 both (FF FB is a frame header of
    // MPEG audio; AAC's stand-in has no command for it there, the MP3 one neither): no other.
    EXPECT_EQ(analyzed(),
        (std::vector<std::string> { "ContentRecognizerAdvancedAudioCoding", "ContentRecognizerMPEG3",
            "ContentRecognizerMPEG3" }));
}
