#include "gui/appgui/linux/tests/GUIControllerFixture.h"

#include "application/src/OEM/File.h"
#include "foundation/src/Files/File.h"

#include <wx/app.h>
#include <wx/log.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace fs = std::filesystem;

namespace AppGUITesting {

std::string programDir() { return fs::path(KN5_OEM_FILE).parent_path().string() + "/"; }

TestGUIController::TestGUIController(const std::string& base, const std::string& oemFileName)
    : GUIController(Application::ControllerSetup { oemFileName, base })
{
    Application::programController = this;
    initialize();
}

TestGUIController::~TestGUIController() { Application::programController = nullptr; }

void TestGUIController::processIdle() { ++FIdleCalls; }

void TickListener::controllerTick()
{
    ++FTicks;
    if (FOnTick)
        FOnTick();
}

void GUIControllerTest::SetUp()
{
    WXTesting::WXTest::SetUp();
    // A runtime folder others may enter is not used for the instance marker.
    fs::create_directories(FScratch / "run");
    fs::permissions(FScratch / "run", fs::perms::owner_all, fs::perm_options::replace);
}

void GUIControllerTest::TearDown()
{
    if (wxTheApp)
        delete wxLog::SetActiveTarget(new wxLogStderr);
}

std::string GUIControllerTest::changedBase(const std::function<void(OEM::Group&)>& change, const std::string& program)
{
    const std::string base = FScratch / ("base" + program);
    fs::create_directories(base);
    fs::create_directory_symlink(fs::path(programDir()) / "lng", fs::path(base) / "lng");
    OEM::File oem;
    Files::File in(programDir() + program + ".OEM");
    EXPECT_TRUE(in.open(false));
    EXPECT_TRUE(oem.read(in));
    change(oem.root());
    Files::File out(base + "/" + program + ".OEM");
    EXPECT_TRUE(out.create(false));
    EXPECT_TRUE(oem.write(out));
    return base + "/";
}

void setBool(OEM::Group& root, const char* group, const char* name, bool value)
{
    root.group(group).removeValue(name);
    root.group(group).addValue(name, OEM::Variant(value));
}

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

bool pumpUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
    }
    return true;
}

bool screenshot(wxImage& image, const std::function<bool(const wxImage&)>& ready)
{
    const std::string shot = testing::TempDir() + "appgui_screen_" + std::to_string(getpid()) + ".png";
    bool taken = false;
    for (int attempt = 0; attempt < 20; ++attempt) {
        WXTesting::pump();
        if (!run("import -window root '" + shot + "'"))
            break;
        wxLogNull quiet;
        taken = image.LoadFile(wxString::FromUTF8(shot), wxBITMAP_TYPE_PNG);
        if (!taken || ready(image))
            break;
    }
    std::remove(shot.c_str());
    return taken;
}

wxColour pixel(const wxImage& image, int x, int y)
{
    if (x < 0 || y < 0 || x >= image.GetWidth() || y >= image.GetHeight())
        return wxColour();
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

} // namespace AppGUITesting
