/*
 * Prepares base folders for the window tests and gives them ways to watch the windows that result.
 * A test's change is applied to the product file in memory, between reading the built one and
 * writing the copy, so the built file stays as it was. The other helpers wait on an event loop,
 * search the window tree or ask the X server through xdotool.
 */
#include "gui/linux/tests/WindowsTesting.h"

#include "application/src/OEM/File.h"
#include "foundation/src/Files/File.h"

#include <wx/evtloop.h>
#include <wx/timer.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace WindowsTesting {

std::string WindowsTest::makeBase(
    const std::function<void(OEM::Group&)>& change, bool testTranslations, const std::string& name)
{
    const fs::path base = FScratch.path() / name;
    const fs::path lng = base / "lng";
    fs::create_directories(lng);
    OEM::File oem;
    Files::File in(AppGUITesting::programDir() + "KN5.OEM");
    EXPECT_TRUE(in.open(false));
    EXPECT_TRUE(oem.read(in));
    change(oem.root());
    Files::File out((base / "KN5.OEM").string());
    EXPECT_TRUE(out.create(false));
    EXPECT_TRUE(oem.write(out));
    // copy_file throws when the target exists, so a second base in the same scratch folder needs
    // another name.
    for (const char* file : { "en.lng", "functions.lua" })
        fs::copy_file(fs::path(AppGUITesting::programDir()) / "lng" / file, lng / file);
    if (testTranslations) {
        for (const char* file : { "de.lng", "en_gb.lng" })
            fs::copy_file(fs::path(TEST_DATA_DIR) / file, lng / file);
    }
    return base.string() + "/";
}

void runLoopFor(int milliseconds)
{
    // A caller that computed what is left of a period may already be past it: a timer given a
    // negative time would never fire.
    if (milliseconds <= 0)
        return;
    wxGUIEventLoop loop;
    // Declared after the loop its handler refers to, so it is destroyed first.
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&loop](wxTimerEvent&) { loop.Exit(); });
    timer.StartOnce(milliseconds);
    loop.Run();
}

wxWindow* findWindow(wxWindow* root, wxWindowID id, const char* className)
{
    if (!root)
        return nullptr;
    if (root->GetId() == id && (!className || root->GetClassInfo()->GetClassName() == wxString(className)))
        return root;
    // Depth first: a match deep inside the first child wins over a later direct child.
    for (wxWindow* child : root->GetChildren()) {
        if (wxWindow* found = findWindow(child, id, className))
            return found;
    }
    return nullptr;
}

unsigned long xWindowOf(const std::string& title)
{
    const std::string found
        = AppGUITesting::commandOutput("xdotool search --onlyvisible --name '^" + title + "$' | head -n 1");
    // stoul throws on empty text, so no match is answered before it.
    return found.empty() ? 0 : std::stoul(found);
}

std::string centreOf(const wxWindow* window)
{
    const wxRect rect = window->GetScreenRect();
    return std::to_string(rect.x + rect.width / 2) + " " + std::to_string(rect.y + rect.height / 2);
}

void writeScript(const std::string& path, const std::string& text)
{
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it becomes executable.
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all);
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace WindowsTesting
