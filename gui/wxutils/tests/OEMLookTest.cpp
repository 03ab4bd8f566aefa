/*
 * Checks how entries of OEM groups turn into wxWidgets fonts, colours, bitmaps, animations, button
 * pictures and image lists. The first two tests cover the size and colour conversions and do
 * without the fixture; the others run on it. Input comes from groups built here or from the shared
 * widgets OEM data, where some entries hold a text or a number in place of a picture. A missing
 * font key throws an OEMError, whereas an unusable picture yields an invalid object, false, a
 * lower count or an index of -1. One font test starts this program again to see another
 * resolution.
 */
#include "gui/wxutils/src/OEMLook.h"

#include "gui/wxutils/linux/src/GTKLook.h"
#include "gui/wxutils/tests/WXTesting.h"
#include "gui/wxutils/tests/WidgetsOEM.h"

#include "application/src/OEM/Group.h"
#include "application/src/OEM/OEMError.h"
#include "application/src/OEM/Value.h"
#include "application/src/OEM/Variant.h"

#include <wx/animate.h>
#include <wx/bmpbuttn.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/imaglist.h>
#include <wx/mstream.h>
#include <wx/statbmp.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <utility>
#include <vector>

namespace {

class OEMLookTest : public WXTesting::WXTest { };

// Builds a group with all five required font keys. It is returned by value, so a test can change
// or remove entries without affecting the others.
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

// A failed or empty encoding is recorded as a test failure and yields an empty vector. ADD_FAILURE
// is used because it does not leave the function, so a value can still be returned.
std::vector<uint8_t> encoded(const wxImage& image, wxBitmapType type)
{
    wxMemoryOutputStream out;
    if (!image.SaveFile(out, type) || out.GetSize() == 0) {
        ADD_FAILURE() << "cannot encode the picture";
        return {};
    }
    std::vector<uint8_t> bytes(out.GetSize());
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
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
    // The expected sizes fit size * 96 / vertical dpi with the fraction dropped: 10 * 96 / 144 =
    // 6.67 gives 6, 11 * 96 / 120 = 8.8 gives 8 and 10 * 96 / 72 = 13.3 gives 13. A size of -1
    // passes through unchanged at 96 dpi.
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
    // Taken from the low end, the bytes are 0x11 for red, 0x22 for green and 0x33 for blue.
    EXPECT_EQ(WXUtils::colourFromOEM(0x00332211), wxColour(0x11, 0x22, 0x33, 255));
    EXPECT_EQ(WXUtils::colourFromOEM(0x7F0000FF), wxColour(255, 0, 0, 255)) << "the top byte is ignored";
    OEM::Group group("Style", "");
    group.addValue("Text", OEM::Variant("red"));
    // As a number this would be pure red, but its 64-bit type disqualifies it.
    group.addValue("Wide", OEM::Variant(int64_t(0xFF)));
    EXPECT_EQ(WXUtils::colourFromOEM(group.value("Text")), wxColour(255, 255, 255, 255)) << "not an int32: white";
    EXPECT_EQ(WXUtils::colourFromOEM(group.value("Wide")), wxColour(255, 255, 255, 255));
}

TEST_F(OEMLookTest, FontTakesItsFieldsFromTheGroup)
{
    // The second run at 120 dpi, started by the next test, selects this test too. There 9 points
    // would become 9 * 96 / 120 = 7, so the test steps aside.
    if (std::getenv("KN_TEST_XFT_DPI"))
        GTEST_SKIP() << "sizes at 96 dpi only";
    ASSERT_EQ(WXUtils::Linux::fontResolution(), wxSize(96, 96)) << "the test display has no Xft.dpi";
    OEM::Group group = fontGroup();
    wxFont font = WXUtils::fontFromOEM(group);
    ASSERT_TRUE(font.IsOk());
    EXPECT_EQ(font.GetPointSize(), 9);
    EXPECT_EQ(font.GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(font.GetStyle(), wxFONTSTYLE_NORMAL);
    EXPECT_TRUE(font.GetUnderlined());
    EXPECT_EQ(font.GetFaceName(), "DejaVu Sans");

    // "SizeWin" replaces "Size"; only bool values switch bold on.
    group.addValue("SizeWin", OEM::Variant(int32_t(11)));
    // An int32 of 1 counts as true in C++ but not here, so the weight drops back to normal.
    group.value("Bold").content() = OEM::Variant(int32_t(1));
    group.value("Italics").content() = OEM::Variant(true);
    font = WXUtils::fontFromOEM(group);
    EXPECT_EQ(font.GetPointSize(), 11);
    EXPECT_EQ(font.GetWeight(), wxFONTWEIGHT_NORMAL);
    EXPECT_EQ(font.GetStyle(), wxFONTSTYLE_ITALIC);
    EXPECT_EQ(WXUtils::fontFromOEM(WXTesting::widgetsGroup("UI/Fonts/SizeWin11")).GetPointSize(), 11);
}

// GTK lays fonts out at Xft.dpi, which it reads when it opens the display: the sizes at 120 dpi
// come from this test program run again on a display with that resource.
TEST_F(OEMLookTest, FontSizesFollowGTKsResolution)
{
    // The variable tells the two runs apart. When it is unset, the test starts the child process
    // and returns; when it is set, this is the child and the checks at the end run.
    const char* dpi = std::getenv("KN_TEST_XFT_DPI");
    if (!dpi) {
        std::string missing;
        if (!WXTesting::havePrograms({ "xrdb" }, missing))
            GTEST_SKIP() << missing << " is not installed (package x11-xserver-utils)";
        // The link names the running executable itself, so the child is found whatever the working
        // directory or the name the program was started by.
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        // The single quotes keep a path with spaces in one piece, and the colon in the filter
        // separates two test names.
        const std::string command = "KN_TEST_XFT_DPI=120 '" + self
            + "' --gtest_filter='OEMLookTest.FontSizesFollowGTKsResolution:OEMLookTest.FontTakesItsFieldsFromTheGroup'"
              " >/dev/null 2>&1";
        // The exit status is the only thing that comes back from the child, since its output is
        // discarded. A failed test there makes it non-zero.
        EXPECT_EQ(std::system(command.c_str()), 0) << "the run at 120 dpi failed: " << command;
        return;
    }
    ASSERT_STREQ(dpi, "120");
    EXPECT_EQ(WXUtils::Linux::fontResolution(), wxSize(120, 120));
    // 10 * 96 / 120 is exactly 8 and 11 * 96 / 120 = 8.8 is cut to 8, so both groups end at the
    // same size.
    EXPECT_EQ(WXUtils::fontFromOEM(WXTesting::widgetsGroup("UI/Fonts/Size10")).GetPointSize(), 8);
    EXPECT_EQ(WXUtils::fontFromOEM(WXTesting::widgetsGroup("UI/Fonts/SizeWin11")).GetPointSize(), 8);
}

TEST_F(OEMLookTest, FontWithoutARequiredKeyThrows)
{
    for (const char* key : { "Name", "Size", "Bold", "Italics", "Underline" }) {
        // A fresh group in each round keeps exactly one key missing at a time, so each of the five
        // is proved to be required on its own.
        OEM::Group group = fontGroup();
        group.removeValue(key);
        EXPECT_THROW((void)WXUtils::fontFromOEM(group), OEM::OEMError) << key;
    }
}

TEST_F(OEMLookTest, BitmapDecodesBlobsAndRefusesEverythingElse)
{
    wxImage image(3, 2);
    image.SetRGB(wxRect(0, 0, 3, 2), 10, 200, 30);
    // One odd pixel in the last corner of a picture that is not square would expose swapped axes,
    // rows or channels.
    image.SetRGB(2, 1, 250, 0, 5);
    const std::vector<uint8_t> png = pngOf(image);
    // The bytes run 11, 48, 85 and so on, wrapping at 256, so the noise is as long as the PNG and
    // the same in every run.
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
    // JPEG and GIF decoders make up what is missing of a picture cut short.
    wxImage photo(64, 48);
    // The products x * 4 and y * 5 reach at most 252 and 235 and so fit a byte; x * y can be
    // larger and is masked.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            photo.SetRGB(x, y, uint8_t(x * 4), uint8_t(y * 5), uint8_t((x * y) & 0xFF));
    const OEM::Variant& gif = WXTesting::widgetsOEM().value("UI/Graphics/Spinner/Animation").content();
    const std::vector<uint8_t> gifBytes(gif.blobData(), gif.blobData() + gif.blobSize());
    for (const auto& [name, whole] : { std::pair { "Jpeg", encoded(photo, wxBITMAP_TYPE_JPEG) }, std::pair { "Gif", gifBytes } }) {
        // Each picture is stored whole and, under a name starting with Cut, with only the first
        // two thirds of its bytes. The whole one must decode, which shows that the cut alone
        // causes the refusal.
        group.addValue(name, OEM::Variant::blob(whole));
        std::vector<uint8_t> cutShort(whole.begin(), whole.begin() + whole.size() * 2 / 3);
        group.addValue(std::string("Cut") + name, OEM::Variant::blob(cutShort));
    }

    const wxBitmap good = WXUtils::bitmapFromOEM(group.value("Good"));
    ASSERT_TRUE(good.IsOk());
    EXPECT_EQ(good.GetSize(), wxSize(3, 2));
    const wxImage back = good.ConvertToImage();
    EXPECT_EQ(wxColour(back.GetRed(0, 0), back.GetGreen(0, 0), back.GetBlue(0, 0)), wxColour(10, 200, 30));
    EXPECT_EQ(wxColour(back.GetRed(2, 1), back.GetGreen(2, 1), back.GetBlue(2, 1)), wxColour(250, 0, 5));

    EXPECT_EQ(WXUtils::bitmapFromOEM(group.value("Jpeg")).GetSize(), wxSize(64, 48));
    EXPECT_EQ(WXUtils::bitmapFromOEM(group.value("Gif")).GetSize(), wxSize(16, 16));
    // The recording target catches what wx logs while decoding. SetActiveTarget returns the
    // previous target and leaves it to the caller, hence the delete around the call.
    WXTesting::RecordingLog* log = new WXTesting::RecordingLog;
    delete wxLog::SetActiveTarget(log);
    for (const char* name : { "Text", "Empty", "Noise", "Truncated", "CutJpeg", "CutGif" })
        EXPECT_FALSE(WXUtils::bitmapFromOEM(group.value(name)).IsOk()) << name;
    // The streamed message is evaluated only when the expectation fails, and then there is at
    // least one record for front() to return.
    EXPECT_TRUE(log->FRecords.empty()) << "nothing reaches the log (or a message box): " << log->FRecords.front().FText;
    // Ends the recording and deletes the recording target, so log must not be used after this
    // line.
    delete wxLog::SetActiveTarget(new wxLogStderr);
}

TEST_F(OEMLookTest, AnimationsFromBlobsOnly)
{
    const OEM::Group& spinner = WXTesting::widgetsGroup("UI/Graphics/Spinner");
    const wxAnimation animation = WXUtils::animationFromOEM(spinner.value("Animation"));
    ASSERT_TRUE(animation.IsOk());
    EXPECT_EQ(animation.GetSize(), wxSize(16, 16));
    for (const char* path : { "UI/Graphics/NoSpinner/Idle", "UI/Graphics/PushCentre/Hover" })
        EXPECT_FALSE(WXUtils::animationFromOEM(WXTesting::widgetsOEM().value(path)).IsOk()) << path;

    auto* frame = new wxFrame(nullptr, wxID_ANY, "animation");
    auto* control = new wxAnimationCtrl(frame, wxID_ANY, wxNullAnimation);
    // The result counts what was set: the animation and the picture shown while it is not playing.
    EXPECT_EQ(WXUtils::setAnimationCtrlFromOEM(*control, spinner), 2);
    EXPECT_EQ(control->GetAnimation().GetSize(), wxSize(16, 16));
    EXPECT_EQ(control->GetInactiveBitmap().GetSize(), wxSize(16, 16));
    // A PNG is no animation (GIF or ANI only), an int32 no picture.
    EXPECT_EQ(WXUtils::setAnimationCtrlFromOEM(*control, WXTesting::widgetsGroup("UI/Graphics/NoSpinner")), 0);
    EXPECT_EQ(WXUtils::setAnimationCtrlFromOEM(*control, WXTesting::widgetsGroup("UI/Graphics")), 0);
    frame->Destroy();
    WXTesting::pump();
}

TEST_F(OEMLookTest, ButtonAndStaticBitmapSetters)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "setters");
    auto* button = new wxBitmapButton(frame, wxID_ANY, wxNullBitmap);
    const OEM::Group& buttons = WXTesting::widgetsGroup("UI/Graphics/Buttons");
    // Default, Disabled, Hover and Selected are its own pictures; Focus is a text and takes Default.
    EXPECT_EQ(WXUtils::setButtonBitmapsFromOEM(*button, buttons), 4);
    // In the order of the slots below: label, disabled, current, pressed and focus. Hover supplies
    // the current picture and Selected the pressed one. The first and last colours agree because
    // focus falls back to Default, a slot the count of 4 leaves out.
    const wxColour colours[] = { wxColour(32, 80, 32), wxColour(112, 112, 112), wxColour(48, 96, 144),
        wxColour(96, 32, 48), wxColour(32, 80, 32) };
    const wxBitmap slots[] = { button->GetBitmapLabel(), button->GetBitmapDisabled(), button->GetBitmapCurrent(),
        button->GetBitmapPressed(), button->GetBitmapFocus() };
    for (size_t i = 0; i < std::size(slots); ++i) {
        ASSERT_TRUE(slots[i].IsOk()) << i;
        const wxImage image = slots[i].ConvertToImage();
        EXPECT_EQ(WXTesting::pixel(image, 5, 5), colours[i]) << i;
    }
    EXPECT_TRUE(WXUtils::setButtonBitmapFromOEM(*button, buttons.value("Selected")));
    // The setter for a single value has no fallback: the text that was replaced by Default above
    // is simply refused here.
    EXPECT_FALSE(WXUtils::setButtonBitmapFromOEM(*button, buttons.value("Focus")));
    EXPECT_EQ(WXUtils::setButtonBitmapsFromOEM(*button, WXTesting::widgetsGroup("UI/Fonts")), 0);

    auto* picture = new wxStaticBitmap(frame, wxID_ANY, wxNullBitmap);
    // This setter takes a group and looks for its Image entry, while the one below takes the
    // picture's value directly.
    EXPECT_FALSE(WXUtils::setStaticBitmapImageFromOEM(*picture, buttons)) << "no Image";
    EXPECT_TRUE(WXUtils::setStaticBitmapFromOEM(*picture, buttons.value("Hover")));
    EXPECT_EQ(picture->GetBitmap().GetSize(), wxSize(120, 40));
    EXPECT_FALSE(WXUtils::setStaticBitmapFromOEM(*picture, buttons.value("Focus")));
    EXPECT_EQ(picture->GetBitmap().GetSize(), wxSize(120, 40)) << "an unusable picture changes nothing";
    frame->Destroy();
    WXTesting::pump();
}

TEST_F(OEMLookTest, ImageListTakesEveryNamedPicture)
{
    const OEM::Group& buttons = WXTesting::widgetsGroup("UI/Graphics/Buttons");
    // The list has the 120 x 40 size of the button pictures, and false means it keeps no masks.
    wxImageList list(120, 40, false);
    // The starting value 7 matches none of the expected indexes, so an entry left untouched would
    // show. A std::map is walked in key order, which is why Default, Hover and Selected get 0, 1
    // and 2.
    std::map<std::string, int> indexes { { "Default", 7 }, { "Hover", 7 }, { "Selected", 7 } };
    EXPECT_TRUE(WXUtils::imageListFromOEM(indexes, list, buttons));
    EXPECT_EQ(indexes, (std::map<std::string, int> { { "Default", 0 }, { "Hover", 1 }, { "Selected", 2 } }));
    EXPECT_EQ(list.GetImageCount(), 3);

    // The list already holds three pictures, so Disabled becomes number 3. Focus is a text and
    // Missing does not exist, so both get -1 and the result is false, yet the usable picture has
    // still been added.
    std::map<std::string, int> partly { { "Disabled", 7 }, { "Focus", 7 }, { "Missing", 7 } };
    EXPECT_FALSE(WXUtils::imageListFromOEM(partly, list, buttons));
    EXPECT_EQ(partly, (std::map<std::string, int> { { "Disabled", 3 }, { "Focus", -1 }, { "Missing", -1 } }));
    std::map<std::string, int> none;
    // With no names asked for nothing can fail, so an empty map counts as success.
    EXPECT_TRUE(WXUtils::imageListFromOEM(none, list, buttons));
}
