/*
 * Takes over Tab and Shift+Tab in a top-level window and moves the focus round its controls in the
 * order of the child windows, wrapping at both ends. The hook sees the key before the focused
 * control does, so a grid cannot use Tab for its own cells.
 */
#include "tsl/src/TabRound.h"

#include <wx/grid.h>
#include <wx/toplevel.h>

#include <algorithm>

namespace TSL {

namespace {

    // Where a focused window's keys go: a list's rows window has them for the list.
    wxWindow* stopOf(wxWindow* window)
    {
        for (wxWindow* up = window; up && !up->IsTopLevel(); up = up->GetParent())
            if (dynamic_cast<wxGrid*>(up))
                return up;
        return window;
    }

    void collect(const wxWindow& parent, std::vector<wxWindow*>& found)
    {
        for (wxWindow* child : parent.GetChildren()) {
            if (child->IsTopLevel() || !child->IsShownOnScreen())
                continue;
            // A list takes the keys in its rows window; a panel hands them on to its children.
            const auto* list = dynamic_cast<const wxGrid*>(child);
            // A grid is one stop although it has child windows, and one without rows is left out.
            // Other windows with children are not stops themselves but are searched in turn.
            if (list || child->GetChildren().empty()) {
                if (child->IsEnabled() && child->AcceptsFocus() && child->CanAcceptFocusFromKeyboard()
                    && (!list || list->GetNumberRows() > 0))
                    found.push_back(child);
                continue;
            }
            collect(*child, found);
        }
    }

} // namespace

TabRound::TabRound(wxTopLevelWindow& window)
    : FWindow(window)
{
    FWindow.Bind(wxEVT_CHAR_HOOK, &TabRound::onCharHook, this);
}

TabRound::~TabRound() { FWindow.Unbind(wxEVT_CHAR_HOOK, &TabRound::onCharHook, this); }

std::vector<wxWindow*> TabRound::stops(const wxWindow& root)
{
    std::vector<wxWindow*> found;
    collect(root, found);
    return found;
}

void TabRound::onCharHook(wxKeyEvent& event)
{
    if (event.GetKeyCode() != WXK_TAB || event.AltDown() || event.MetaDown()) {
        event.Skip();
        return;
    }
    // Gathered anew at each press, because controls may have been hidden, disabled or emptied
    // since.
    const std::vector<wxWindow*> round = stops(FWindow);
    if (round.empty()) {
        event.Skip();
        return;
    }
    const auto at = std::find(round.begin(), round.end(), stopOf(wxWindow::FindFocus()));
    const auto count = static_cast<std::ptrdiff_t>(round.size());
    // Stepping back adds count - 1 to avoid a negative remainder: with 3 stops, Shift+Tab on stop
    // 0 gives (0 + 2) % 3 = 2. Focus outside the round starts at the first stop, or the last with
    // Shift.
    std::ptrdiff_t next = 0;
    if (at == round.end())
        next = event.ShiftDown() ? count - 1 : 0;
    else
        next = ((at - round.begin()) + (event.ShiftDown() ? count - 1 : 1)) % count;
    wxWindow* target = round[static_cast<size_t>(next)];
    if (auto* list = dynamic_cast<wxGrid*>(target))
        list->GetGridWindow()->SetFocus();
    else
        target->SetFocus();
}

} // namespace TSL
