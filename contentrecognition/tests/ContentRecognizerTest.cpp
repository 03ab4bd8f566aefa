// The recognizer base: the format walk runs at most once however analyze and analyzeResult are
// combined; results; a walk the data's end cuts; the search-pattern search; the signature-only classes.
#include "contentrecognition/src/ContentRecognizer.h"

#include "contentrecognition/src/ContentRecognizers/ContentRecognizerZOO.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "foundation/src/Utils/DataAccessError.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ContentRecognition;

namespace {

// Counts its walks; what the walk does is set by the test.
class ProbeRecognizer : public ContentRecognizer {
public:
    // The modes cover the ways a walk can end: a clean return with or without a result, an error
    // code, and an exception thrown after a result was stored or before there is one.
    enum EWalk { wkNothing, wkResult, wkFail, wkThrowAfterResult, wkThrowAt };

    // The view may be null here because doAnalyze never reads through it; tests that need a data
    // size or a pattern search pass a real one.
    ProbeRecognizer(Utils::DataView* view, EWalk walk)
        : ContentRecognizer(view, &DefinitionExifJPEG)
        , FWalk(walk)
    {
    }

    int FWalks = 0;
    // Offset of the failing read in wkThrowAt mode. Set it before the first analyze call, since
    // the walk does not run a second time.
    uint64_t FThrowAt = 0;
    using ContentRecognizer::addResult;
    using ContentRecognizer::findSearchPattern;

protected:
    ErrorCodes::EResult doAnalyze() override
    {
        // Counted before the switch, so walks that fail or throw are counted too.
        ++FWalks;
        switch (FWalk) {
        case wkResult:
            addResult(FileInf::ftExifJPEG, 700);
            return ErrorCodes::resOK;
        case wkFail:
            return ErrorCodes::resInternalError;
        case wkThrowAfterResult:
            addResult(FileInf::ftExifJPEG, 700);
            // The result is stored before the throw, so the tests can check that the exception
            // does not discard it.
            throw Utils::DataAccessError(4096, 2);
        case wkThrowAt:
            throw Utils::DataAccessError(FThrowAt, 8);
        default:
            return ErrorCodes::resOK;
        }
    }

private:
    EWalk FWalk;
};

TestViews::MemoryDataView viewOf(std::vector<uint8_t> bytes)
{
    // The vector is taken by value and moved on, so a caller's own buffer stays intact unless it
    // is moved in.
    return TestViews::MemoryDataView(std::move(bytes), 512, 4096);
}

} // namespace

TEST(ContentRecognizerTest, WalkRunsOnceWhateverTheCallOrder)
{
    ProbeRecognizer found(nullptr, ProbeRecognizer::wkResult);
    EXPECT_TRUE(found.analyze());
    EXPECT_TRUE(found.analyze());
    EXPECT_EQ(found.analyzeResult(), ErrorCodes::resOK);
    // Three calls, one walk: the later ones answer from the stored outcome.
    EXPECT_EQ(found.FWalks, 1);
    ASSERT_EQ(found.results().size(), 1u);
    EXPECT_EQ(found.results()[0].Layout.sum(), 700u);
    EXPECT_EQ(found.results()[0].Layout.front(), Utils::Extent(0, 700));

    // The reverse order: analyzeResult comes first and triggers the walk, and the error code has
    // to survive the analyze call in between.
    ProbeRecognizer failing(nullptr, ProbeRecognizer::wkFail);
    EXPECT_EQ(failing.analyzeResult(), ErrorCodes::resInternalError);
    EXPECT_FALSE(failing.analyze());
    EXPECT_EQ(failing.analyzeResult(), ErrorCodes::resInternalError);
    EXPECT_EQ(failing.FWalks, 1);
}

TEST(ContentRecognizerTest, WalkThatThrowsIsNotRunAgainAndKeepsItsResults)
{
    ProbeRecognizer recognizer(nullptr, ProbeRecognizer::wkThrowAfterResult);
    EXPECT_THROW((void)recognizer.analyze(), Utils::DataAccessError);
    // A walk left by an exception still counts as done. It returned no code of its own, so
    // analyzeResult gives resOK, and analyze is true because of the result stored before the
    // throw.
    EXPECT_TRUE(recognizer.isAnalyzed());
    EXPECT_EQ(recognizer.analyzeResult(), ErrorCodes::resOK);
    EXPECT_TRUE(recognizer.analyze());
    EXPECT_EQ(recognizer.FWalks, 1);
    EXPECT_EQ(recognizer.results().size(), 1u);
}

TEST(ContentRecognizerTest, WalkCutByTheDataEndIsKeptOnlyWhereItNeededLittleMore)
{
    // A view of 4096 bytes; the walk fails on an 8-byte read at the offset.
    const struct {
        uint64_t ThrowAt;
        // The read's end decides. 4092 + 8 = 4100 is 4 bytes past the 4096 held and 6000 + 8 =
        // 6008 is 1912 past, so both are kept; 8185 + 8 = 8193 is 4097 past, one more than the
        // data held, so it is dropped.
        bool Kept;
    } cases[] = {
        { 4092, true }, // a structure the end cuts
        { 6000, true }, // the next one, past the end by less than the data held
        { 8185, false }, // past the end by more than the data held: a wild length
        { 1000, false }, // inside the data (unreadable there), not past its end
    };
    std::vector<uint8_t> bytes(4096, 0x55);
    TestViews::MemoryDataView view = viewOf(bytes);
    for (const auto& c : cases) {
        // A new recognizer for each case, because one that has walked would not throw again.
        ProbeRecognizer recognizer(&view, ProbeRecognizer::wkThrowAt);
        recognizer.FThrowAt = c.ThrowAt;
        EXPECT_THROW((void)recognizer.analyze(), Utils::DataAccessError);
        EXPECT_EQ(recognizer.keepCutWalk(), c.Kept) << c.ThrowAt;
        if (!c.Kept) {
            EXPECT_TRUE(recognizer.results().empty()) << c.ThrowAt;
            continue;
        }
        // ASSERT rather than EXPECT, as the lines below index the first result. The kept result
        // covers the whole view, is marked as running past the end and takes its type from the
        // definition.
        ASSERT_EQ(recognizer.results().size(), 1u);
        EXPECT_EQ(recognizer.results()[0].Layout.front(), Utils::Extent(0, 4096));
        EXPECT_TRUE(recognizer.results()[0].RunsPastEnd);
        EXPECT_EQ(recognizer.results()[0].FileType, DefinitionExifJPEG.primaryFileType());
    }
    // A walk that found its file keeps it as it is.
    ProbeRecognizer found(&view, ProbeRecognizer::wkThrowAfterResult);
    // This read ends at 4098, only 2 bytes past the view, so its position alone would qualify; the
    // result already present is what makes keepCutWalk return false and add nothing.
    EXPECT_THROW((void)found.analyze(), Utils::DataAccessError);
    EXPECT_FALSE(found.keepCutWalk());
    EXPECT_EQ(found.results().size(), 1u);
}

TEST(ContentRecognizerTest, AddResultSkipsSizeZeroButKeepsAnEmptyLayout)
{
    ProbeRecognizer recognizer(nullptr, ProbeRecognizer::wkNothing);
    // Size zero adds no entry, while size one, the smallest that counts, does.
    recognizer.addResult(FileInf::ftMPO, uint64_t(0), "zero");
    EXPECT_TRUE(recognizer.results().empty());
    recognizer.addResult(FileInf::ftMPO, uint64_t(1), "one");
    ASSERT_EQ(recognizer.results().size(), 1u);
    EXPECT_EQ(recognizer.results()[0].Layout.front(), Utils::Extent(0, 1));
    EXPECT_EQ(recognizer.results()[0].FileType, FileInf::ftMPO);
    EXPECT_EQ(recognizer.results()[0].NameHint, "one");

    // Two extents with a gap between them, to show that a fragmented layout is stored unchanged.
    Utils::ExtentSet layout;
    layout.append(0, 100);
    layout.append(300, 400);
    recognizer.addResult(FileInf::ftMOV, layout);
    // An empty layout is still recorded as a result, unlike a size of zero.
    recognizer.addResult(FileInf::ftMOV, Utils::ExtentSet());
    ASSERT_EQ(recognizer.results().size(), 3u);
    EXPECT_EQ(recognizer.results()[1].Layout, layout);
    EXPECT_TRUE(recognizer.results()[2].Layout.empty());
}

TEST(ContentRecognizerTest, FindSearchPatternSearchesTheDefinitionsPatterns)
{
    std::vector<uint8_t> bytes(4096, 0);
    bytes[1000] = 0xFF;
    bytes[1001] = 0xD9;
    const std::string trailer = "cbipcbbl";
    std::copy(trailer.begin(), trailer.end(), bytes.begin() + 3000);
    auto view = viewOf(bytes);
    ProbeRecognizer recognizer(&view, ProbeRecognizer::wkNothing);
    // The first argument is the index of a pattern in the definition: 1 finds the FF D9 pair, 0
    // the eight-byte trailer.
    EXPECT_EQ(recognizer.findSearchPattern(1, 0, 4096), 1000u);
    EXPECT_EQ(recognizer.findSearchPattern(0, 0, 4096), 3000u);
    // Starting at 1001 skips the FF at 1000, so the pair no longer matches; all bits set means not
    // found.
    EXPECT_EQ(recognizer.findSearchPattern(1, 1001, 4096), ~uint64_t(0));
    // A match must lie wholly inside the range.
    EXPECT_EQ(recognizer.findSearchPattern(0, 0, 3007), ~uint64_t(0));
    // The trailer fills bytes 3000 to 3007 and the range's end is exclusive, so 3008 is the
    // smallest end that admits it.
    EXPECT_EQ(recognizer.findSearchPattern(0, 0, 3008), 3000u);
}

TEST(ContentRecognizerTest, SignatureOnlyRecognizerFindsNothing)
{
    auto view = viewOf(std::vector<uint8_t>(512, 0xDC));
    ContentRecognizerZOO recognizer(&view);
    EXPECT_EQ(recognizer.definition(), &DefinitionZOO);
    EXPECT_EQ(recognizer.view(), &view);
    EXPECT_FALSE(recognizer.analyze());
    // The missing walk is reported as its own code, and asking for it does not change what analyze
    // returns afterwards.
    EXPECT_EQ(recognizer.analyzeResult(), ErrorCodes::resNotImplemented);
    EXPECT_FALSE(recognizer.analyze());
    EXPECT_TRUE(recognizer.results().empty());
}
