#include "gui/wxutils/src/OEMLook.h"

#include "gui/wxutils/tests/WXTesting.h"

#include "application/src/OEM/Group.h"
#include "application/src/OEM/OEMError.h"
#include "application/src/OEM/Value.h"
#include "application/src/OEM/Variant.h"

#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include <vector>

namespace {

class OEMLookTest : public WXTesting::WXTest { };

OEM::Group fontGroup()
{
    OEM::Group group("Font", "");
    group.addValue("Name", OEM::Variant("DejaVu Sans"));
    group.addValue("Size", OEM::Variant(int32_t(9)));
    group.addValue("Bold", OEM::Variant(true));
    group.addValue("Italics", OEM::Variant(false));
    group.addValue("Underline", OEM::Variant(true));
    return group;
}

std::vector<uint8_t> pngOf(const wxImage& image)
{
    wxMemoryOutputStream out;
    EXPECT_TRUE(image.SaveFile(out, wxBITMAP_TYPE_PNG));
    std::vector<uint8_t> bytes(out.GetSize());
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

} // namespace

TEST(OEMLookSizes, FontSizeFollowsTheVerticalResolution)
{
    const struct {
        int FSize;
        int FDpiX;
        int FDpiY;
        int FExpected;
    } cases[] = {
        { 9, 96, 96, 9 },
        { 10, 120, 120, 8 },
        { 10, 144, 144, 6 },
        { 11, 120, 96, 11 }, // only the vertical resolution divides
        { 11, 96, 120, 8 },
        { 10, 72, 72, 13 },
        { -1, 96, 96, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(WXUtils::fontSizeForResolution(c.FSize, c.FDpiX, c.FDpiY), c.FExpected)
            << c.FSize << " at " << c.FDpiX << "x" << c.FDpiY;
}

TEST(OEMLookColours, ColoursAreRedInTheLowByteAndAlwaysOpaque)
{
    EXPECT_EQ(WXUtils::colourFromOEM(0x00332211), wxColour(0x11, 0x22, 0x33, 255));
    EXPECT_EQ(WXUtils::colourFromOEM(0x7F0000FF), wxColour(255, 0, 0, 255)) << "the top byte is ignored";
    OEM::Group group("Style", "");
    group.addValue("Text", OEM::Variant("red"));
    group.addValue("Wide", OEM::Variant(int64_t(0xFF)));
    EXPECT_EQ(WXUtils::colourFromOEM(group.value("Text")), wxColour(255, 255, 255, 255)) << "not an int32: white";
    EXPECT_EQ(WXUtils::colourFromOEM(group.value("Wide")), wxColour(255, 255, 255, 255));
}

TEST_F(OEMLookTest, FontTakesItsFieldsFromTheGroup)
{
    const wxSize dpi = wxScreenDC().GetPPI();
    OEM::Group group = fontGroup();
    wxFont font = WXUtils::fontFromOEM(group);
    ASSERT_TRUE(font.IsOk());
    EXPECT_EQ(font.GetPointSize(), WXUtils::fontSizeForResolution(9, dpi.x, dpi.y));
    EXPECT_EQ(font.GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(font.GetStyle(), wxFONTSTYLE_NORMAL);
    EXPECT_TRUE(font.GetUnderlined());
    EXPECT_EQ(font.GetFaceName(), "DejaVu Sans");

    // "SizeWin" replaces "Size"; only bool values switch bold on.
    group.addValue("SizeWin", OEM::Variant(int32_t(11)));
    group.value("Bold").content() = OEM::Variant(int32_t(1));
    group.value("Italics").content() = OEM::Variant(true);
    font = WXUtils::fontFromOEM(group);
    EXPECT_EQ(font.GetPointSize(), WXUtils::fontSizeForResolution(11, dpi.x, dpi.y));
    EXPECT_EQ(font.GetWeight(), wxFONTWEIGHT_NORMAL);
    EXPECT_EQ(font.GetStyle(), wxFONTSTYLE_ITALIC);
}

TEST_F(OEMLookTest, FontWithoutARequiredKeyThrows)
{
    for (const char* key : { "Name", "Size", "Bold", "Italics", "Underline" }) {
        OEM::Group group = fontGroup();
        group.removeValue(key);
        EXPECT_THROW((void)WXUtils::fontFromOEM(group), OEM::OEMError) << key;
    }
}

TEST_F(OEMLookTest, BitmapDecodesBlobsAndRefusesEverythingElse)
{
    wxImage image(3, 2);
    image.SetRGB(wxRect(0, 0, 3, 2), 10, 200, 30);
    image.SetRGB(2, 1, 250, 0, 5);
    const std::vector<uint8_t> png = pngOf(image);
    std::vector<uint8_t> noise(png.size());
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = uint8_t(i * 37 + 11);

    OEM::Group group("Pictures", "");
    group.addValue("Good", OEM::Variant::blob(png));
    group.addValue("Text", OEM::Variant("not a picture"));
    group.addValue("Empty", OEM::Variant::blob({}));
    group.addValue("Noise", OEM::Variant::blob(noise));
    std::vector<uint8_t> cut(png.begin(), png.begin() + png.size() / 2);
    group.addValue("Truncated", OEM::Variant::blob(cut));

    const wxBitmap good = WXUtils::bitmapFromOEM(group.value("Good"));
    ASSERT_TRUE(good.IsOk());
    EXPECT_EQ(good.GetSize(), wxSize(3, 2));
    const wxImage back = good.ConvertToImage();
    EXPECT_EQ(wxColour(back.GetRed(0, 0), back.GetGreen(0, 0), back.GetBlue(0, 0)), wxColour(10, 200, 30));
    EXPECT_EQ(wxColour(back.GetRed(2, 1), back.GetGreen(2, 1), back.GetBlue(2, 1)), wxColour(250, 0, 5));

    for (const char* name : { "Text", "Empty", "Noise", "Truncated" })
        EXPECT_FALSE(WXUtils::bitmapFromOEM(group.value(name)).IsOk()) << name;
}
