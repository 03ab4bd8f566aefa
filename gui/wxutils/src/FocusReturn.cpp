#include "gui/wxutils/src/FocusReturn.h"

#include "gui/wxutils/linux/src/GTKLook.h"
#include "gui/wxutils/src/TransparentText.h"

#include <wx/toplevel.h>
#include <wx/weakref.h>

namespace WXUtils {

namespace {

    void focusBack(wxTopLevelWindow& window, wxWindow* focused, wxWindow* fallback)
    {
        if (!window.IsShown())
            return;
        // Asked as of now: a modal window that took the keyboard at the server's time would keep
        // it against a request stamped with the last event the program saw.
        if (!Linux::presentWindow(window))
            window.Raise();
        const auto takes = [&window](wxWindow* candidate) {
            return candidate && wxGetTopLevelParent(candidate) == &window && candidate->IsShownOnScreen()
                && candidate->IsEnabled();
        };
        if (takes(focused) && focused->AcceptsFocus())
            focused->SetFocus();
        else if (takes(fallback))
            fallback->SetFocus();
        else
            window.SetFocus();
    }

} // namespace

void giveFocusBack(wxTopLevelWindow& window, wxWindow* focused, wxWindow* fallback)
{
    focusBack(window, focused, fallback);
}

void giveFocusBackInPlace(wxTopLevelWindow& window, wxWindow* focused, wxWindow* fallback)
{
    if (!Linux::windowManagerRunning())
        focusBack(window, focused, fallback);
}

void takeKeyboardWhenShown(wxTopLevelWindow& window, wxWindow* control)
{
    const wxWeakRef<wxWindow> wanted = control;
    window.Bind(wxEVT_SHOW, [&window, wanted](wxShowEvent& event) {
        event.Skip();
        if (!event.IsShown())
            return;
        // Once mapped: a window that is not on the screen yet cannot take the keyboard.
        window.CallAfter([&window, wanted] {
            if (!window.IsShown())
                return;
            if (!Linux::presentWindow(window))
                window.Raise();
            if (wanted && wanted->IsShownOnScreen() && wanted->IsEnabled())
                wanted->SetFocus();
            else
                window.SetFocus();
        });
    });
}

void clickAsButton(wxWindow& caption, wxWindow& button)
{
    // A picture button has no words of its own for screen readers: the caption's are its name.
    if (auto* text = dynamic_cast<TransparentText*>(&caption))
        text->nameWindow(button);
    else if (!caption.GetLabel().empty())
        Linux::setAccessibleName(button, caption.GetLabel());
    const wxWeakRef<wxWindow> target = &button;
    caption.Bind(wxEVT_LEFT_UP, [&caption, target](wxMouseEvent& event) {
        event.Skip();
        if (!target || !target->IsShownOnScreen() || !target->IsEnabled()
            || !wxRect(caption.GetClientSize()).Contains(event.GetPosition()))
            return;
        wxCommandEvent click(wxEVT_BUTTON, target->GetId());
        click.SetEventObject(target.get());
        // After the mouse event: the click may open a modal window or replace the caption's page.
        target->GetEventHandler()->AddPendingEvent(click);
    });
}

} // namespace WXUtils
