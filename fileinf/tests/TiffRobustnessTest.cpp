// Damaged data through the TIFF reader, the classification and the handlers that read TIFF
// and raw structures: seeded byte changes of the samples must end without a fault (the
// sanitizer build checks memory and arithmetic) and without a result that breaks its bounds.
#include "fileinf/src/FileInfo.h"
#include "fileinf/src/FileTypeCanonCRW.h"
#include "fileinf/src/FileTypeFoveonX3F.h"
#include "fileinf/src/FileTypeJPEG.h"
#include "fileinf/src/FileTypeTIFF.h"
#include "fileinf/src/TiffAnalyzer.h"
#include "fileinf/src/TiffParser.h"
#include "fileinf/tests/TiffSamples.h"

#include "foundation/src/Utils/DataAccessError.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <random>

using namespace FileInf;

namespace {

template <class Handler> void runHandler(const std::vector<uint8_t>& bytes)
{
    TestViews::MemoryDataView view(bytes, 512, 1u << 20);
    FileInfo info;
    Handler handler(view, bytes.size(), info);
    try {
        std::ignore = handler.identify();
    } catch (const Utils::DataAccessError&) {
    }
}

} // namespace

TEST(TiffRobustnessTest, ChangedBytesEndCleanly)
{
    const char* const samples[] = { "exif_camera.tif", "tiffcp_msb_lzw.tif", "exif_camera.jpg",
        "canon_eos10d.crw", "sigma_sd14.x3f" };
    std::mt19937 random(20240611);
    for (const char* name : samples) {
        const std::vector<uint8_t> original = TiffTest::readSample(TiffTest::samplePath(name));
        ASSERT_FALSE(original.empty()) << name;
        for (int round = 0; round < 300; ++round) {
            std::vector<uint8_t> bytes = original;
            const int changes = 1 + int(random() % 8);
            for (int i = 0; i < changes; ++i) {
                const size_t at = random() % bytes.size();
                // Offsets and counts are where damage matters: write small and huge values.
                switch (random() % 3) {
                case 0:
                    bytes[at] = uint8_t(random());
                    break;
                case 1:
                    bytes[at] = 0;
                    break;
                default:
                    bytes[at] = 0xFF;
                    break;
                }
            }
            if (round % 7 == 0)
                bytes.resize(random() % bytes.size() + 1);
            TestViews::MemoryDataView view(bytes, 1, 1u << 20);
            const uint64_t start = std::string(name).ends_with(".jpg") ? 30 : 0;
            TiffParser reader(view, start);
            if (reader.parse() != psFailed) {
                const TiffAnalyzer analyzer(reader);
                if (analyzer.isValid()) {
                    EXPECT_LE(analyzer.fileSize(), TiffAnalyzer::MaxFileSize);
                }
            }
            runHandler<FileTypeTIFF>(bytes);
            runHandler<FileTypeJPEG>(bytes);
            runHandler<FileTypeCanonCRW>(bytes);
            runHandler<FileTypeFoveonX3F>(bytes);
        }
    }
}
