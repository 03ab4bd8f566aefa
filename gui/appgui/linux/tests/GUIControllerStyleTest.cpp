// Control styles through the window controller with the programs' own OEM files: colours in
// their channel order, fonts with the forced face name and its precedence (translation first,
// then the OEM), styled panels and the splash as the X server shows them.
#include "gui/appgui/linux/tests/GUIControllerFixture.h"

#include "application/src/OEM/OEMError.h"
#include "application/src/OEM/Value.h"
#include "gui/wxutils/src/GradientPanel.h"

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/statbmp.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace Application;
using namespace AppGUITesting;

namespace {

// The colours of the programs' style sources, as red, green, blue.
struct ProgramStyle {
    const char* program;
    wxColour background, text, border, gradientStart, gradientEnd;
};

const ProgramStyle ProgramStyles[] = {
    { "KN5", wxColour(0xDC, 0xE9, 0xF4), wxColour(0x1A, 0x2A, 0x40), wxColour(0x5C, 0x8A, 0xB0),
      wxColour(0x1F, 0x4E, 0x79), wxColour(0x2E, 0x6D, 0xA4) },
    { "TSL", wxColour(0xE8, 0xF0, 0xE0), wxColour(0x20, 0x33, 0x1A), wxColour(0x6A, 0x8F, 0x5A),
      wxColour(0x2E, 0x5E, 0x2E), wxColour(0x8C, 0xC0, 0x7C) },
};

bool near(const wxColour& a, const wxColour& b, int tolerance = 12)
{
    return std::abs(a.Red() - b.Red()) <= tolerance && std::abs(a.Green() - b.Green()) <= tolerance
        && std::abs(a.Blue() - b.Blue()) <= tolerance;
}

} // namespace

class GUIControllerStyleTest : public GUIControllerTest { };

TEST_F(GUIControllerStyleTest, ColoursAndFontsOfBothPrograms)
{
    for (const ProgramStyle& style : ProgramStyles) {
        SCOPED_TRACE(style.program);
        TestGUIController controller(programDir(), std::string(style.program) + ".OEM");
        EXPECT_TRUE(controller.getStyleGroup().hasGroup("Panel"));
        EXPECT_EQ(controller.getBackgroundColor("Panel"), style.background);
        EXPECT_EQ(controller.getTextColor("Panel"), style.text);
        EXPECT_EQ(controller.getBorderColor("Panel"), style.border);
        EXPECT_EQ(controller.getTextColor("Header"), *wxWHITE);

        const wxFont panel = controller.getFont("Panel");
        ASSERT_TRUE(panel.IsOk());
        EXPECT_EQ(panel.GetFaceName(), "DejaVu Sans");
        EXPECT_EQ(panel.GetWeight(), wxFONTWEIGHT_NORMAL);
        const wxFont header = controller.getFont("Header");
        EXPECT_EQ(header.GetWeight(), wxFONTWEIGHT_BOLD);
        EXPECT_GT(header.GetPointSize(), panel.GetPointSize());

        // The style and the entry must exist.
        EXPECT_THROW(controller.getBackgroundColor("NoSuchStyle"), OEM::OEMError);
        EXPECT_THROW(controller.getBorderColor("Header"), OEM::OEMError);
        EXPECT_THROW(controller.getFont("NoSuchStyle"), OEM::OEMError);
        auto* frame = new wxFrame(nullptr, wxID_ANY, "unstyled");
        EXPECT_THROW(controller.applyControlStyle(frame, "NoSuchStyle"), OEM::OEMError);
        frame->Destroy();
        WXTesting::pump();
    }
}

TEST_F(GUIControllerStyleTest, AnOEMWithoutStylesThrows)
{
    const std::string base = changedBase([](OEM::Group& root) { root.group("UI").removeGroup("Styles"); });
    TestGUIController controller(base);
    EXPECT_THROW(controller.getStyleGroup(), OEM::OEMError);
    EXPECT_THROW(controller.getTextColor("Panel"), OEM::OEMError);
    wxFont font(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
    EXPECT_THROW(controller.applyForcedFontName(font), OEM::OEMError);
}

// The forced face: the translation of "ForcedFontNameLinux", then of "ForcedFontName", then
// the OEM's "ForcedFontNameLinux"; the first face the system knows wins.
TEST_F(GUIControllerStyleTest, ForcedFaceNamePrecedence)
{
    struct Case {
        const char* name;
        std::string translation; // lines added to the English texts
        const char* oemFace;     // null: no OEM entry
        const char* expected;
    };
    const Case cases[] = {
        { "only the OEM", "", "DejaVu Serif", "DejaVu Serif" },
        { "unknown translated face, OEM face known", "ForcedFontName = No Such Face Anywhere\n", "DejaVu Serif",
          "DejaVu Serif" },
        { "translated face before the OEM's", "ForcedFontName = DejaVu Sans Mono\n", "DejaVu Serif",
          "DejaVu Sans Mono" },
        { "platform translation first", "ForcedFontName = DejaVu Sans Mono\nForcedFontNameLinux = DejaVu Serif\n",
          "DejaVu Sans", "DejaVu Serif" },
        { "nothing known: the font stays", "ForcedFontName = No Such Face Anywhere\n", nullptr, "DejaVu Sans" },
    };
    std::ifstream englishSource(std::string(LNG_SOURCE_DIR) + "/en.txt");
    const std::string english((std::istreambuf_iterator<char>(englishSource)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(english.empty());
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A base folder of its own: the OEM with the case's face and a translation compiled
        // from the English texts plus the case's lines.
        const fs::path base = FScratch.path() / ("case" + std::to_string(round++));
        fs::create_directories(base / "lng");
        std::ofstream(base / "en.txt") << english << "\n" << c.translation;
        ASSERT_TRUE(run(std::string(LNG_COMPILE_PROGRAM) + " '" + (base / "en.txt").string() + "' '"
            + (base / "lng").string() + "'"));
        fs::copy_file(programDir() + "lng/functions.lua", base / "lng/functions.lua");
        const std::string oemBase = changedBase([&](OEM::Group& root) {
            OEM::Group& styles = root.group("UI/Styles");
            styles.removeValue("ForcedFontNameLinux");
            if (c.oemFace)
                styles.addValue("ForcedFontNameLinux", OEM::Variant(c.oemFace));
        });
        fs::copy_file(oemBase + "KN5.OEM", base / "KN5.OEM");
        fs::remove_all(oemBase);

        TestGUIController controller(base.string() + "/");
        wxFont font(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "DejaVu Sans");
        controller.applyForcedFontName(font);
        EXPECT_EQ(font.GetFaceName(), c.expected);
        // Style fonts take the same face (the panel's own is "DejaVu Sans").
        EXPECT_EQ(controller.getFont("Panel").GetFaceName(), c.expected);
    }
}

// A styled panel and a styled gradient header on a frame of each program, as the X server
// shows them: the panel in its OEM background colour, the header fixed at its OEM height and
// running from its start to its end colour.
TEST_F(GUIControllerStyleTest, StyledPanelsOnScreenInTheirOEMColours)
{
    if (!run("command -v import"))
        GTEST_SKIP() << "ImageMagick's import is not installed";
    for (const ProgramStyle& style : ProgramStyles) {
        SCOPED_TRACE(style.program);
        TestGUIController controller(programDir(), std::string(style.program) + ".OEM");
        auto* frame = new wxFrame(nullptr, wxID_ANY, "styled", wxPoint(0, 0), wxSize(400, 200), wxBORDER_NONE);
        auto* panel = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), wxSize(400, 100));
        auto* header = new WXUtils::GradientPanel(frame, wxID_ANY);
        controller.applyControlStyle(panel, "Panel");
        controller.applyControlStyle(header, "Header");
        EXPECT_EQ(header->GetSize().GetHeight(), 48);
        EXPECT_EQ(header->GetMaxSize().GetHeight(), 48);
        // The gradient panel takes no place or size of its own making.
        header->SetSize(0, 100, 400, 48);
        frame->Show();
        EXPECT_EQ(panel->GetFont().GetFaceName(), "DejaVu Sans");

        wxImage screen;
        const wxPoint panelAt = panel->GetScreenPosition();
        const wxPoint headerAt = header->GetScreenPosition();
        const auto shown = [&](const wxImage& image) {
            return pixel(image, panelAt.x + 200, panelAt.y + 50) == style.background
                && near(pixel(image, headerAt.x + 1, headerAt.y + 24), style.gradientStart);
        };
        ASSERT_TRUE(screenshot(screen, shown));
        EXPECT_EQ(pixel(screen, panelAt.x + 200, panelAt.y + 50), style.background);
        EXPECT_EQ(pixel(screen, panelAt.x + 5, panelAt.y + 95), style.background);
        EXPECT_TRUE(near(pixel(screen, headerAt.x + 1, headerAt.y + 24), style.gradientStart));
        EXPECT_TRUE(near(pixel(screen, headerAt.x + 398, headerAt.y + 24), style.gradientEnd));
        frame->Destroy();
        WXTesting::pump();
    }
}

// The splash on screen is the OEM's picture, pixel for pixel, centred on the display.
TEST_F(GUIControllerStyleTest, SplashOnScreenShowsTheOEMPicture)
{
    if (!run("command -v import"))
        GTEST_SKIP() << "ImageMagick's import is not installed";
    for (const char* program : { "KN5", "TSL" }) {
        SCOPED_TRACE(program);
        const std::string base = changedBase(
            [](OEM::Group& root) {
                setBool(root, "UI/Config/Splash", "Enabled", true);
                setBool(root, "UI/Config/Splash", "AutoClose", false);
            },
            program);
        wxImage picture;
        {
            wxLogNull quiet;
            ASSERT_TRUE(picture.LoadFile(wxString::FromUTF8(std::string(OEM_SOURCE_DIR) + "/" + program
                + "/UI.Graphics.Splash.png")));
        }
        TestGUIController controller(base, std::string(program) + ".OEM");
        controller.tick();
        ASSERT_NE(controller.splashWindow(), nullptr);
        auto* shown = dynamic_cast<wxStaticBitmap*>(controller.splashWindow()->FindWindow(5105));
        ASSERT_NE(shown, nullptr);
        const wxPoint at = shown->GetScreenPosition();
        const wxRect frame = controller.splashWindow()->GetScreenRect();
        EXPECT_EQ(frame.GetWidth(), picture.GetWidth() + 10); // a border of 5 around the picture
        EXPECT_LE(std::abs(frame.x + frame.width / 2 - 512), 1);
        EXPECT_LE(std::abs(frame.y + frame.height / 2 - 384), 1);

        const auto differing = [&](const wxImage& screen) {
            int count = 0;
            for (int y = 0; y < picture.GetHeight(); y += 3)
                for (int x = 0; x < picture.GetWidth(); x += 3)
                    if (pixel(screen, at.x + x, at.y + y)
                        != wxColour(picture.GetRed(x, y), picture.GetGreen(x, y), picture.GetBlue(x, y)))
                        ++count;
            return count;
        };
        wxImage screen;
        ASSERT_TRUE(screenshot(screen, [&](const wxImage& image) { return differing(image) == 0; }));
        EXPECT_EQ(differing(screen), 0);
        controller.closeSplash();
    }
}
