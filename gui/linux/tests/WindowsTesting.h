// What the tests of the options, start and about windows share: a base folder with the
// built KN5.OEM (changed where a test needs it) and the English translation plus the tests'
// own (de, en/gb), the window tree of a shown dialog, and waits on the toolkit's own loop.
#pragma once

#include "gui/appgui/linux/tests/GUIControllerFixture.h"

#include <wx/window.h>

#include <functional>
#include <string>

namespace WindowsTesting {

using AppGUITesting::Environment;

class WindowsTest : public AppGUITesting::GUIControllerTest {
protected:
    /// A base folder of that name ending in '/': KN5.OEM with the change, lng/ with en.lng and
    /// functions.lua, and with the tests' translations when asked for.
    std::string makeBase(const std::function<void(OEM::Group&)>& change, bool testTranslations,
        const std::string& name = "base");
};

/// Runs the toolkit's own event loop for the milliseconds (timers fire, windows paint).
void runLoopFor(int milliseconds);

/// The first window below root (root included) whose id and, when given, class name match.
wxWindow* findWindow(wxWindow* root, wxWindowID id, const char* className = nullptr);

/// The X window id of the shown top-level window with exactly this title, 0 when there is none.
unsigned long xWindowOf(const std::string& title);

/// The centre of the window on the screen, as "x y" for xdotool.
std::string centreOf(const wxWindow* window);

/// Writes an executable shell script.
void writeScript(const std::string& path, const std::string& text);

/// The whole file, empty when it cannot be read.
std::string fileText(const std::string& path);

} // namespace WindowsTesting
