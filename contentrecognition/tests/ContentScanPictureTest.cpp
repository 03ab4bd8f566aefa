// A whole scan with every built-in content type over an image of real pictures, icons and
// metafiles (ImageMagick, icotool, pstoedit, the fixture scripts) placed at block offsets with
// foreign data between them: each comes back at its offset with its exact size and type, and
// the carved bytes are the original's.
#include "contentrecognition/src/ContentAnalyzer.h"

#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/src/ContentTypeRegister.h"
#include "contentrecognition/tests/ContentScanFakes.h"
#include "contentrecognition/tests/ImageBuilder.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace ContentRecognition;
using namespace ScanFakes;

namespace {

struct Picture {
    std::string Name;
    bool FromFileInf;
    std::string ClassSuffix;
    const ContentTypeDefinition* Definition;
    FileInf::EFileType Type;
};

std::vector<uint8_t> readPicture(const Picture& picture)
{
    const std::string folder
        = std::string(TEST_DATA_DIR) + (picture.FromFileInf ? "/../../../fileinf/tests/data/" : "/");
    return ImageBuilder::readFile(folder + picture.Name);
}

} // namespace

TEST(ContentScanPictureTest, EveryPictureComesBackExact)
{
    // Each at least its type's least size; enhanced metafiles are reported as metafiles.
    const std::vector<Picture> pictures {
        { "bmp3_rgb_64x48.bmp", true, "Bitmap", &DefinitionBitmap, FileInf::ftBMP },
        { "gif89_64x48.gif", true, "GraphicsInterchangeFormat", &DefinitionGraphicsInterchangeFormat,
            FileInf::ftGIF },
        { "psd_rle_40x30.psd", true, "PhotoShopData", &DefinitionPhotoShopData, FileInf::ftPSD },
        { "png_rgb8_64x48.png", true, "PortableNetworkGraphics", &DefinitionPortableNetworkGraphics,
            FileInf::ftPNG },
        { "pcx_pal8_40x30.pcx", true, "ZSoftPCX", &DefinitionZSoftPCX, FileInf::ftPCX },
        { "ico_16_32_48.ico", true, "IconCursor", &DefinitionIconCursor, FileInf::ftICO },
        { "psp_v5_palette.pspimage", false, "PaintShopPro", &DefinitionPaintShopPro, FileInf::ftPSP },
        { "wmf_placeable_polyline.wmf", false, "WindowsMetaFile", &DefinitionWindowsMetaFile,
            FileInf::ftWMF },
        { "bmp2_core_48x32.bmp", true, "Bitmap", &DefinitionBitmap, FileInf::ftBMP },
        { "gif87_30x20.gif", true, "GraphicsInterchangeFormat", &DefinitionGraphicsInterchangeFormat,
            FileInf::ftGIF },
        { "psd_raw_40x30.psd", true, "PhotoShopData", &DefinitionPhotoShopData, FileInf::ftPSD },
        { "png_gray1_33x17.png", true, "PortableNetworkGraphics", &DefinitionPortableNetworkGraphics,
            FileInf::ftPNG },
        { "pcx_rgb_96x64.pcx", false, "ZSoftPCX", &DefinitionZSoftPCX, FileInf::ftPCX },
        { "cur_32_hotspot.cur", true, "IconCursor", &DefinitionIconCursor, FileInf::ftCUR },
        { "emf_header88_100x50.emf", true, "WindowsMetaFile", &DefinitionWindowsMetaFile, FileInf::ftWMF },
        { "bmp3_topdown_64x48.bmp", false, "Bitmap", &DefinitionBitmap, FileInf::ftBMP },
        { "ico_16_png256.ico", true, "IconCursor", &DefinitionIconCursor, FileInf::ftICO },
        { "png_pal_32x24.png", true, "PortableNetworkGraphics", &DefinitionPortableNetworkGraphics,
            FileInf::ftPNG },
        { "png_rgb16_32x24.png", true, "PortableNetworkGraphics", &DefinitionPortableNetworkGraphics,
            FileInf::ftPNG },
        { "im_ico_16_48.ico", true, "IconCursor", &DefinitionIconCursor, FileInf::ftICO },
    };

    // Each file, then a few blocks of random bytes that belong to no file; the last file ends
    // the image.
    std::vector<std::vector<uint8_t>> contents;
    uint64_t blocks = 0;
    for (const Picture& picture : pictures) {
        contents.push_back(readPicture(picture));
        blocks += (contents.back().size() + 511) / 512 + 2;
    }
    ImageBuilder image(blocks);
    std::map<uint64_t, size_t> byOffset;
    uint64_t block = 0;
    for (size_t i = 0; i < pictures.size(); ++i) {
        ASSERT_GE(contents[i].size(), pictures[i].Definition->MinAllowedSize) << pictures[i].Name;
        image.placeFile(
            block, contents[i], pictures[i].ClassSuffix, *pictures[i].Definition, pictures[i].Type);
        byOffset[block * 512] = i;
        block += (contents[i].size() + 511) / 512;
        if (i + 1 < pictures.size()) {
            image.placeRandom(block, 2, uint32_t(100 + i));
            block += 2;
        }
    }

    TestViews::MemoryDataView view(image.bytes(), 512, 1 << 20);
    ContentAnalyzer analyzer;
    std::vector<RecognizedFile> records;
    EXPECT_EQ(scanAll(analyzer, ContentTypeRegister::instance(), view, view.blockCount(), 0, 1, &records),
        image.expected());
    ASSERT_EQ(records.size(), pictures.size());
    for (const RecognizedFile& record : records) {
        const auto placed = byOffset.find(record.FLayout.beginPos());
        ASSERT_NE(placed, byOffset.end());
        const std::vector<uint8_t>& original = contents[placed->second];
        SCOPED_TRACE(pictures[placed->second].Name);
        ASSERT_EQ(record.FLayout.size(), 1u);
        ASSERT_EQ(record.FLayout.sum(), original.size());
        EXPECT_TRUE(std::equal(
            original.begin(), original.end(), image.bytes().begin() + ptrdiff_t(record.FLayout.beginPos())));
    }
}
