// Whether a shown dialog is whole where the X server shows it, the way a user sees it with or
// without a window manager: the server's client area is the one the toolkit laid out, every
// button at least as large as its label, every text wholly inside the window and as large as
// its lines, the window on its parent's screen and centred on its parent. The window's place is
// read from the server (xwininfo, xprop), after it has stopped moving; the screen is kept as a
// picture when a check fails.
#pragma once

#include "gui/wxutils/tests/WXTesting.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace ShownWindowTesting {

/// Where the server shows a top-level window: its client area on the screen and the frame a
/// window manager put around it (none without one).
struct ServerPlace {
    wxRect FClient;
    int FLeft = 0, FRight = 0, FTop = 0, FBottom = 0;

    wxRect outer() const
    {
        return wxRect(FClient.x - FLeft, FClient.y - FTop, FClient.width + FLeft + FRight,
            FClient.height + FTop + FBottom);
    }
    bool operator==(const ServerPlace& other) const
    {
        return FClient == other.FClient && FLeft == other.FLeft && FRight == other.FRight
            && FTop == other.FTop && FBottom == other.FBottom;
    }
};

inline std::string describe(const wxRect& rect)
{
    std::ostringstream text;
    text << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height;
    return text.str();
}

inline std::string commandOutput(const std::string& command)
{
    std::string text;
    if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            text.append(buffer, got);
        ::pclose(pipe);
    }
    return text;
}

/// The X window shown with exactly this title (letters, digits, spaces and plain punctuation),
/// empty when there is none or more than one.
inline std::string xWindowOf(const wxString& title)
{
    std::string pattern;
    for (const char c : std::string(title.utf8_str())) {
        if (std::string("\\.^$|?*+()[]{}").find(c) != std::string::npos)
            pattern += '\\';
        if (c == '\'')
            pattern += "'\\''";
        else
            pattern += c;
    }
    std::istringstream found(commandOutput("xdotool search --onlyvisible --name '^" + pattern + "$'"));
    std::vector<std::string> ids;
    for (std::string line; std::getline(found, line);)
        if (!line.empty())
            ids.push_back(line);
    return ids.size() == 1 ? ids.front() : std::string();
}

inline bool serverPlace(const std::string& id, ServerPlace& place)
{
    if (id.empty())
        return false;
    std::istringstream lines(commandOutput("xwininfo -id " + id));
    int found = 0;
    for (std::string line; std::getline(lines, line);) {
        int value = 0;
        if (std::sscanf(line.c_str(), " Absolute upper-left X: %d", &value) == 1)
            place.FClient.x = value, ++found;
        else if (std::sscanf(line.c_str(), " Absolute upper-left Y: %d", &value) == 1)
            place.FClient.y = value, ++found;
        else if (std::sscanf(line.c_str(), " Width: %d", &value) == 1)
            place.FClient.width = value, ++found;
        else if (std::sscanf(line.c_str(), " Height: %d", &value) == 1)
            place.FClient.height = value, ++found;
    }
    place.FLeft = place.FRight = place.FTop = place.FBottom = 0;
    const std::string extents = commandOutput("xprop -id " + id + " _NET_FRAME_EXTENTS");
    if (const size_t equals = extents.find(" = "); equals != std::string::npos)
        std::sscanf(extents.c_str() + equals + 3, "%d, %d, %d, %d", &place.FLeft, &place.FRight, &place.FTop,
            &place.FBottom);
    return found == 4;
}

/// The window's place once the server shows it with the client size the toolkit laid out and
/// it stays put between two looks (a window manager frames and places a window some time
/// after it is mapped, on a loaded machine after many seconds, each look starting two programs);
/// false when that does not come within the seconds.
inline bool settledPlace(wxTopLevelWindow& window, ServerPlace& place, int seconds = 30)
{
    ServerPlace last;
    bool haveLast = false;
    return WXTesting::pumpUntil(
        [&] {
            WXTesting::pump();
            ServerPlace now;
            if (!window.IsShownOnScreen() || !serverPlace(xWindowOf(window.GetTitle()), now))
                return false;
            const bool same = haveLast && now == last;
            last = now;
            haveLast = true;
            place = now;
            return same && now.FClient.GetSize() == window.GetClientSize();
        },
        seconds);
}

/// The rectangle of a window in its top-level window's client area.
inline wxRect inClientArea(const wxWindow& window)
{
    const wxWindow* top = wxGetTopLevelParent(const_cast<wxWindow*>(&window));
    return wxRect(top->ScreenToClient(window.GetScreenPosition()), window.GetSize());
}

inline void collect(wxWindow& root, std::vector<wxWindow*>& windows)
{
    for (wxWindow* child : root.GetChildren()) {
        if (child->IsTopLevel() || !child->IsShown())
            continue;
        windows.push_back(child);
        collect(*child, windows);
    }
}

/// Keeps the whole screen as a picture named after the test and the suffix, in
/// KN_TEST_SCREENSHOTS or the test's temporary folder; its path goes to standard error.
inline void keepScreen(const std::string& suffix)
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name() + "." + suffix;
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return !std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-'; }, '_');
    const char* folder = std::getenv("KN_TEST_SCREENSHOTS");
    const std::string path
        = (std::filesystem::path(folder && *folder ? folder : testing::TempDir()) / (name + ".png")).string();
    if (const wxImage shot = WXTesting::screenshot();
        shot.IsOk() && shot.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG))
        std::fprintf(stderr, "The screen at the failure: %s\n", path.c_str());
}

/// The shown dialog, as the server shows it, whole and centred on its parent (on the screen
/// without one; within the screen's work area where centring would put it past an edge). The
/// screen is kept under the name when it is not.
inline testing::AssertionResult whole(wxTopLevelWindow& window, const std::string& name)
{
    std::ostringstream problems;
    ServerPlace place;
    if (!settledPlace(window, place)) {
        problems << "\n  the server shows the client area " << describe(place.FClient)
                 << ", the toolkit lays out " << window.GetClientSize().x << "x" << window.GetClientSize().y;
    }
    const wxRect client(window.GetClientSize());
    std::vector<wxWindow*> windows;
    collect(window, windows);
    for (wxWindow* control : windows) {
        const wxRect rect = inClientArea(*control);
        if (auto* button = dynamic_cast<wxButton*>(control)) {
            const wxSize label = button->GetTextExtent(button->GetLabelText());
            if (rect.width < label.x || rect.height < label.y)
                problems << "\n  button \"" << button->GetLabelText() << "\" " << describe(rect)
                         << " is smaller than its label " << label.x << "x" << label.y;
            if (!client.Contains(rect))
                problems << "\n  button \"" << button->GetLabelText() << "\" " << describe(rect)
                         << " is not wholly inside the window " << describe(client);
        } else if (auto* text = dynamic_cast<wxStaticText*>(control); text && !text->GetLabel().empty()) {
            wxClientDC dc(text);
            dc.SetFont(text->GetFont());
            const wxSize lines = dc.GetMultiLineTextExtent(text->GetLabelText());
            if (rect.width < lines.x || rect.height < lines.y)
                problems << "\n  text \"" << text->GetLabelText() << "\" " << describe(rect) << " needs "
                         << lines.x << "x" << lines.y;
            if (!client.Contains(rect))
                problems << "\n  text \"" << text->GetLabelText() << "\" " << describe(rect)
                         << " is not wholly inside the window " << describe(client);
        }
    }
    const wxRect outer = place.outer();
    wxRect around = wxDisplay(0u).GetClientArea();
    ServerPlace parentPlace;
    wxWindow* parent = window.GetParent() ? wxGetTopLevelParent(window.GetParent()) : nullptr;
    if (parent && serverPlace(xWindowOf(parent->GetLabel()), parentPlace))
        around = parentPlace.outer();
    const int display = wxDisplay::GetFromPoint(around.GetPosition() + around.GetSize() / 2);
    const wxRect screen = wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetGeometry();
    if (!screen.Contains(outer))
        problems << "\n  the window " << describe(outer) << " is not wholly on its screen "
                 << describe(screen);
    // Centred, where that keeps it on the screen: two pixels either way for the halves, and
    // half the window manager's frame, which the toolkit may learn only after placing the window.
    const wxPoint centred(std::clamp(around.x + (around.width - outer.width) / 2, screen.x,
                              std::max(screen.x, screen.GetRight() + 1 - outer.width)),
        std::clamp(around.y + (around.height - outer.height) / 2, screen.y,
            std::max(screen.y, screen.GetBottom() + 1 - outer.height)));
    const int slackX = 2 + (place.FLeft + place.FRight + 1) / 2;
    const int slackY = 2 + (place.FTop + place.FBottom + 1) / 2;
    if (std::abs(outer.x - centred.x) > slackX || std::abs(outer.y - centred.y) > slackY)
        problems << "\n  the window " << describe(outer) << " is not centred on "
                 << (parent ? "its parent " : "the screen ") << describe(around) << " (at " << centred.x
                 << "," << centred.y << ")";
    if (problems.str().empty())
        return testing::AssertionSuccess();
    keepScreen(name);
    return testing::AssertionFailure() << name << ":" << problems.str();
}

} // namespace ShownWindowTesting
