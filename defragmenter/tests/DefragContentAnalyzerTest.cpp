// Tests of the reassembly analyzer base: its window on the source and its layout.
#include "defragmenter/src/Defragmenter/DefragContentAnalyzer.h"

#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <vector>

using namespace ContentRecognition;

namespace {

/// An analyzer that reports the one section it is given.
class FakeAnalyzer : public DefragContentAnalyzer {
public:
    using DefragContentAnalyzer::DefragContentAnalyzer;

    // The result is left in the inherited FLayout, so callers read it through layout() after the
    // call.
    EAssembleResult assembleFile() override
    {
        // Starting from an empty layout keeps a second call from appending the section twice.
        FLayout = FileLayout();
        FLayout.appendSection(FileLayoutSection::contiguous(0, 0, 4));
        return arExact;
    }
    FileInf::EFileType fileType() const override { return FileInf::ftJFIFJPEG; }
};

// The values wrap at 256, so the byte at position p is p % 256 and a read shows which source
// position it came from.
std::vector<uint8_t> counting(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i);
    return bytes;
}

} // namespace

TEST(DefragContentAnalyzerTest, WindowRunsFromTheHeaderToTheSourceEnd)
{
    TestViews::MemoryDataView source(counting(8192), 512, 4096);
    // The limit of 1 MiB is far above the 8192-byte source, so it is the source's end that closes
    // the window here.
    const auto analyzer = std::make_shared<FakeAnalyzer>(source, 1024, 1 << 20);
    EXPECT_EQ(analyzer->headerPosition(), 1024u);
    EXPECT_EQ(analyzer->windowEnd(), 8192u);
    EXPECT_EQ(analyzer->size(), 8192u - 1024u);
    // Positions count from the header: 1024 + 10 = 1034.
    EXPECT_EQ(analyzer->absolutePosition(10), 1034u);
    EXPECT_EQ(analyzer->maxFileSize(), uint64_t(1) << 20);
    const uint8_t* bytes = analyzer->data(0, 2);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[0], uint8_t(1024 % 256));
    // 8192 - 1024 = 7168 is the window's size, so this is the first position that can no longer
    // give a byte.
    EXPECT_EQ(analyzer->data(8192 - 1024, 1), nullptr);
    // All ones is never taken for a position just before the window.
    EXPECT_EQ(analyzer->data(~uint64_t(0), 1), nullptr);

    // Before assembly the layout is empty, and an empty layout reports all ones as its source end.
    EXPECT_EQ(analyzer->layout().sectionCount(), 0u);
    EXPECT_EQ(analyzer->layout().sourceEnd(), ~uint64_t(0));
    EXPECT_FALSE(analyzer->isVerbose());
    analyzer->setVerbose(true);
    EXPECT_TRUE(analyzer->isVerbose());

    // The rest goes through the base pointer, as for a user who knows only the interface; the
    // length of 4 is that of the fake's one section.
    std::shared_ptr<DefragContentAnalyzer> base = analyzer;
    EXPECT_EQ(base->assembleFile(), arExact);
    EXPECT_EQ(base->fileType(), FileInf::ftJFIFJPEG);
    EXPECT_EQ(base->layout().logicalLength(), 4u);
    // Setting a layout replaces the assembled one as a whole.
    base->setLayout(FileLayout());
    EXPECT_EQ(base->layout().sectionCount(), 0u);
}

TEST(DefragContentAnalyzerTest, HeaderPastTheSourceGivesAnEmptyWindow)
{
    TestViews::MemoryDataView source(counting(4096), 512, 4096);
    // The header lies past the 4096 bytes. A plain unsigned 4096 - 10000 would wrap to a huge
    // size, so the window has to be clamped to zero.
    FakeAnalyzer analyzer(source, 10000, 100);
    EXPECT_EQ(analyzer.size(), 0u);
    EXPECT_EQ(analyzer.data(0, 1), nullptr);
}

TEST(DefragContentAnalyzerTest, DumpEndsWithTheLayout)
{
    TestViews::MemoryDataView source(counting(4096), 512, 4096);
    FakeAnalyzer analyzer(source, 512, 100);
    std::ostringstream out;
    Log::ObjectDumper dumper(out);
    // The cast hands the dumper the base type rather than the test's own class.
    dumper.write(static_cast<const DefragContentAnalyzer&>(analyzer));
    const std::string text = out.str();
    EXPECT_NE(text.find("Offset=512"), std::string::npos) << text;
    EXPECT_NE(text.find(" Layout=[FileLayout: SourceBegin=Invalid SourceEnd=Invalid LogicalLength=0"),
        std::string::npos)
        << text;
}

TEST(EAssembleResultTest, ValuesAreFixed)
{
    // The numbers are pinned, so inserting or reordering enumerators fails here.
    EXPECT_EQ(int(arExact), 0);
    EXPECT_EQ(int(arInexact), 1);
    EXPECT_EQ(int(arFailed), 2);
}
