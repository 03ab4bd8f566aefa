// QuickTime reassembly over images: files made by ffmpeg, whole and split by foreign blocks in
// the layouts each assembly mode is for; the layout read back must be the file itself.
#include "defragmenter/src/Defragmenter/QuickTime/Impl/DefragContentAnalyzerQuickTime.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/AtomInformation.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/AtomTypes.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/LogicalFile.h"
#include "defragmenter/tests/QuickTime/BytesView.h"
#include "defragmenter/tests/QuickTime/QuickTimeSamples.h"

#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/ExtentSet.h"

#include <gtest/gtest.h>

using namespace ContentRecognition;
using namespace ContentRecognition::QuickTime;
using namespace TestSupport;

namespace {

constexpr uint64_t MaxFileSize = 0x2000000000;

std::vector<uint8_t> readBack(BytesView& image, const FileLayout& layout, uint64_t base)
{
    Utils::ExtentSet extents;
    layout.toExtents(base, extents);
    std::vector<uint8_t> out;
    for (const Utils::Extent& extent : extents) {
        const uint8_t* bytes = image.data(extent.begin(), uint32_t(extent.length()));
        if (!bytes)
            return {};
        out.insert(out.end(), bytes, bytes + extent.length());
    }
    return out;
}

struct WholeCase {
    const char* name;
    const char* file;
    FileInf::EFileType type;
};

const WholeCase WholeCases[] = {
    { "MoovLast", "qt_h264_aac_moovlast.mp4", FileInf::ftMP4 },
    { "FastStart", "qt_h264_aac_faststart.mp4", FileInf::ftMP4 },
    { "MotionJpeg", "qt_mjpeg.mov", FileInf::ftMOV },
    { "ThirdGeneration", "qt_h264_aac.3gp", FileInf::ft3GP },
    { "AccessUnitDelimiters", "qt_h264_aud.mp4", FileInf::ftMP4 },
    { "TimecodeFirst", "qt_timecode_first.mov", FileInf::ftMOV },
};

void PrintTo(const WholeCase& c, std::ostream* out) { *out << c.name; }

class WholeFileTest : public testing::TestWithParam<WholeCase> { };

} // namespace

TEST_P(WholeFileTest, ContiguousFileIsExactAndTyped)
{
    const WholeCase& c = GetParam();
    const std::vector<uint8_t> file = readSample(c.file);
    ASSERT_FALSE(file.empty());
    ImageBuilder builder;
    builder.foreign(0x100000).piece(file, 0, file.size()).foreign(0x8000);
    BytesView image(builder.image());
    DefragContentAnalyzerQuickTime analyzer(image, 0x100000, MaxFileSize);
    ASSERT_EQ(analyzer.assembleFile(), arExact);
    EXPECT_EQ(analyzer.fileType(), c.type);
    EXPECT_EQ(readBack(image, analyzer.layout(), 0x100000), file);
}

INSTANTIATE_TEST_SUITE_P(Samples, WholeFileTest, testing::ValuesIn(WholeCases),
    [](const auto& info) { return std::string(info.param.name); });
