// Real key presses through the X server (xdotool's XTEST) reach a toolkit event filter as the
// hotkey matcher expects them: letters as upper-case codes, Ctrl as modifier bit 2, and a
// completing key consumed before any window sees it.
#include "gui/wxutils/tests/WXTesting.h"

#include "application/src/Application/HotkeyMatcher.h"

#include <wx/app.h>
#include <wx/event.h>
#include <wx/eventfilter.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <cstdlib>

namespace {

class HotkeyFilter : public wxEventFilter {
public:
    // wx calls this before a window gets the event. Event_Skip lets the event travel on,
    // Event_Processed ends it here, so a completing key never becomes a character in the text
    // control.
    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() != wxEVT_KEY_DOWN || FMatcher.empty())
            return Event_Skip;
        // The cast is valid because the type was checked above: wxEVT_KEY_DOWN events are
        // wxKeyEvent objects.
        auto& key = static_cast<wxKeyEvent&>(event);
        const auto fired = FMatcher.keyDown(uint32_t(key.GetModifiers()), key.GetKeyCode());
        if (fired.empty())
            return Event_Skip;
        // One key can complete several hotkeys, so the whole result is appended and FFired keeps
        // the order of firing.
        FFired.insert(FFired.end(), fired.begin(), fired.end());
        return Event_Processed;
    }

    Application::HotkeyMatcher FMatcher;
    std::vector<std::string> FFired;
};

// True when the shell command exits with status 0. Its output is discarded.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

} // namespace

class HotkeyKeyboardTest : public WXTesting::WXTest { };

TEST_F(HotkeyKeyboardTest, CtrlOAndASequenceByTheKeyboard)
{
    if (!run("command -v xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    auto* frame = new wxFrame(nullptr, wxID_ANY, "keys", wxPoint(0, 0), wxSize(300, 80));
    auto* text = new wxTextCtrl(frame, wxID_ANY, "", wxPoint(0, 0), wxSize(300, 40));
    frame->Show();
    WXTesting::pump();

    HotkeyFilter filter;
    Application::HotkeyMatcher::Hotkey options;
    options.FCommand = "Options";
    options.FModifiers = Application::HotkeyMatcher::mdControl;
    options.FKeys = { 'O' };
    ASSERT_TRUE(filter.FMatcher.registerHotkey(options));
    Application::HotkeyMatcher::Hotkey sequence;
    sequence.FCommand = "Sequence";
    // No modifiers are set, so plain letters match. The keys are upper case because key-down codes
    // are, even when a lower-case letter is typed.
    sequence.FKeys = { 'A', 'B' };
    ASSERT_TRUE(filter.FMatcher.registerHotkey(sequence));
    wxEvtHandler::AddFilter(&filter);

    // No window manager: a click gives the focus.
    const wxPoint centre = text->GetScreenRect().GetPosition() + wxPoint(20, 20);
    ASSERT_TRUE(run("xdotool mousemove --sync " + std::to_string(centre.x) + " " + std::to_string(centre.y) + " click 1"));
    EXPECT_TRUE(WXTesting::pumpUntil([&] { return wxWindow::FindFocus() == text; })) << "the click did not focus the text";

    ASSERT_TRUE(run("xdotool key ctrl+o"));
    EXPECT_TRUE(WXTesting::pumpUntil([&] { return !filter.FFired.empty(); }));
    // The a starts the sequence and c and x do not break it, so b still completes it. Only b is
    // consumed, which leaves "acx" in the control.
    ASSERT_TRUE(run("xdotool type acxb"));
    // Key presses arrive through the X server some time after xdotool returns, so both the hotkey
    // and the text are waited for.
    EXPECT_TRUE(WXTesting::pumpUntil([&] { return filter.FFired.size() >= 2 && text->GetValue() == "acx"; }))
        << "text '" << text->GetValue().utf8_string() << "'";
    EXPECT_EQ(filter.FFired, (std::vector<std::string> { "Options", "Sequence" }));
    EXPECT_EQ(text->GetValue(), "acx") << "the completing b was consumed";

    // wx keeps only a pointer to the filter, so it has to be taken out while the local object
    // still exists.
    wxEvtHandler::RemoveFilter(&filter);
    frame->Destroy();
    WXTesting::pump();
}
