// For window tests of a list to choose one row of (KN5's drives, TSL's disks), driven on the
// test display as a user drives it: a click on a row, keys typed with xdotool, and a modal
// window that opens and is ended once it has the keyboard.
#pragma once

#include "gui/wxutils/tests/WXTesting.h"

#include <wx/dialog.h>
#include <wx/grid.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <dlfcn.h>

#include <functional>
#include <string>
#include <utility>

namespace ListKeysTesting {

inline std::string at(const wxPoint& point)
{
    return std::to_string(point.x) + " " + std::to_string(point.y);
}

/// Clicks the middle of the grid's row on the screen.
inline bool clickRow(wxGrid& grid, int row)
{
    grid.MakeCellVisible(row, 0);
    WXTesting::pump();
    const wxRect cell = grid.CellToRect(row, 0);
    const wxPoint middle = grid.GetGridWindow()->ClientToScreen(
        grid.CalcScrolledPosition(wxPoint(cell.x + cell.width / 2, cell.y + cell.height / 2)));
    return WXTesting::runQuietly("xdotool mousemove " + at(middle) + " click 1");
}

/// Types the key (xdotool's name) on the test display.
inline bool press(const std::string& key) { return WXTesting::runQuietly("xdotool key " + key); }

/// The pointer out of the window (the screen's bottom right corner when the window leaves it
/// free): without a window manager the keys would otherwise go to the window under it whether
/// or not the window has the focus.
inline bool parkPointerOutside(const wxTopLevelWindow& window)
{
    const wxRect screen(wxGetDisplaySize());
    const wxPoint corner(screen.GetRight() - 1, screen.GetBottom() - 1);
    if (window.GetScreenRect().Contains(corner))
        return false;
    return WXTesting::runQuietly("xdotool mousemove " + at(corner))
        && WXTesting::pumpUntil([&] { return wxGetMousePosition() == corner; }, 10);
}

/// Whether the server sends the keys to the window: its input focus is the window or lies inside
/// it. The toolkit's account of the focus can be ahead of the server's.
inline bool serverKeysIn(wxTopLevelWindow& window)
{
    using WindowOf = void* (*)(void*);
    using Xid = unsigned long (*)(void*);
    using DisplayOf = void* (*)(void*);
    using DefaultDisplay = void* (*)();
    using InputFocus = int (*)(void*, unsigned long*, int*);
    using QueryTree = int (*)(void*, unsigned long, unsigned long*, unsigned long*, unsigned long**, unsigned int*);
    using Free = int (*)(void*);
    static const auto windowOf = reinterpret_cast<WindowOf>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    static const auto xid = reinterpret_cast<Xid>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
    static const auto displayOf = reinterpret_cast<DisplayOf>(dlsym(RTLD_DEFAULT, "gdk_x11_display_get_xdisplay"));
    static const auto defaultDisplay = reinterpret_cast<DefaultDisplay>(dlsym(RTLD_DEFAULT, "gdk_display_get_default"));
    static const auto inputFocus = reinterpret_cast<InputFocus>(dlsym(RTLD_DEFAULT, "XGetInputFocus"));
    static const auto queryTree = reinterpret_cast<QueryTree>(dlsym(RTLD_DEFAULT, "XQueryTree"));
    static const auto release = reinterpret_cast<Free>(dlsym(RTLD_DEFAULT, "XFree"));
    if (!windowOf || !xid || !displayOf || !defaultDisplay || !inputFocus || !queryTree || !release)
        return true; // not on X: the toolkit's account is all there is
    void* shown = windowOf(window.GetHandle());
    void* display = defaultDisplay() ? displayOf(defaultDisplay()) : nullptr;
    if (!shown || !display)
        return false;
    const unsigned long wanted = xid(shown);
    unsigned long focus = 0;
    int revert = 0;
    inputFocus(display, &focus, &revert);
    // 0 and 1 are None and PointerRoot: no window of its own has the keys.
    for (int depth = 0; focus > 1 && depth < 32; ++depth) {
        if (focus == wanted)
            return true;
        unsigned long root = 0, parent = 0;
        unsigned long* children = nullptr;
        unsigned int count = 0;
        if (!queryTree(display, focus, &root, &parent, &children, &count))
            return false;
        if (children)
            release(children);
        if (parent == root)
            return false;
        focus = parent;
    }
    return false;
}

/// Waits (some ten seconds at most) until the window has the keyboard again with the focus on
/// the control, as a user sees it before typing: after a dialog ends, the window gets the focus
/// back on the server's time and the program hands it to the control after that, and a key
/// typed before then goes elsewhere.
inline bool keyboardBackIn(wxTopLevelWindow& window, wxWindow& control)
{
    return WXTesting::pumpUntil(
        [&] {
            wxWindow* focus = wxWindow::FindFocus();
            return window.IsActive() && focus && (focus == &control || control.IsDescendant(focus))
                && serverKeysIn(window);
        },
        10);
}

/// What has the focus, for a report.
inline std::string focusName()
{
    wxWindow* focus = wxWindow::FindFocus();
    return focus ? wxString(focus->GetClassInfo()->GetClassName()).utf8_string() + " \""
            + focus->GetName().utf8_string() + "\""
                 : std::string("nothing");
}

/// The innermost modal dialog open, if any.
inline wxDialog* modalDialog()
{
    wxDialog* modal = nullptr;
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal())
            modal = dialog;
    return modal;
}

/// Ends the next modal dialog with the answer once it is on the screen with the keyboard (or
/// after some ten seconds without it), as a user who reads it and presses its button.
class EndModalWhenFocused : public wxTimer {
public:
    explicit EndModalWhenFocused(int answer)
        : FAnswer(answer)
    {
        Start(20);
    }
    bool FEnded = false;
    bool FHadFocus = false;

    void Notify() override
    {
        wxDialog* modal = modalDialog();
        if (!modal || !modal->IsShownOnScreen())
            return;
        wxWindow* focus = wxWindow::FindFocus();
        FHadFocus = focus && wxGetTopLevelParent(focus) == modal;
        if (!FHadFocus && ++FTicks < 150)
            return;
        Stop();
        FEnded = true;
        modal->EndModal(FAnswer);
    }

private:
    int FAnswer;
    int FTicks = 0;
};

/// Whether a modal dialog is open.
inline bool modalShown() { return modalDialog() != nullptr; }

/// Clicks the middle of the window on the screen.
inline bool clickOn(const wxWindow& window)
{
    const wxRect rect = window.GetScreenRect();
    return WXTesting::runQuietly("xdotool mousemove " + at(rect.GetPosition() + rect.GetSize() / 2) + " click 1");
}

/// Acts on the next modal dialog when it is on the screen with the keyboard (or after some
/// three seconds without it), as a user who presses its key or clicks it, then leaves it to end
/// by itself: as that user, it acts again where the dialog is still open two seconds later (a
/// busy machine may lay the dialog out after it showed it, and a click lands beside its
/// control), three times at most; a dialog still open ten seconds after the first is ended for
/// the test to go on.
class ActOnModal : public wxTimer {
public:
    explicit ActOnModal(std::function<void(wxDialog&)> act)
        : FAct(std::move(act))
    {
        Start(20);
    }
    bool FActed = false;
    bool FHadFocus = false;
    /// The dialog did not end by itself.
    bool FForced = false;

    void Notify() override
    {
        wxDialog* modal = modalDialog();
        if (!modal || !modal->IsShownOnScreen())
            return;
        if (!FActed) {
            wxWindow* focus = wxWindow::FindFocus();
            FHadFocus = focus && wxGetTopLevelParent(focus) == modal;
            if (!FHadFocus && ++FTicks < 150)
                return;
            FActed = true;
            FTicks = 0;
            FAct(*modal);
            return;
        }
        if (++FTicks % 100 == 0 && FTicks < 300)
            FAct(*modal);
        if (FTicks < 500)
            return;
        Stop();
        FForced = true;
        modal->EndModal(wxID_CANCEL);
    }

private:
    std::function<void(wxDialog&)> FAct;
    int FTicks = 0;
};

} // namespace ListKeysTesting
