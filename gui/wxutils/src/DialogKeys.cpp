#include "gui/wxutils/src/DialogKeys.h"

#include "gui/wxutils/linux/src/GTKLook.h"
#include "gui/wxutils/src/TransparentText.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/weakref.h>

#include <memory>

namespace WXUtils {

bool clickButton(wxButton& button)
{
    if (!button.IsShown() || !button.IsEnabled())
        return false;
    wxCommandEvent click(wxEVT_BUTTON, button.GetId());
    click.SetEventObject(&button);
    button.GetEventHandler()->ProcessEvent(click);
    return true;
}

void bindDialogKeys(
    wxDialog& dialog, wxButton* defaultButton, wxButton* cancelButton, std::function<wxWindow*()> mainControl)
{
    dialog.Bind(wxEVT_CHAR_HOOK, [defaultButton, cancelButton](wxKeyEvent& event) {
        const int key = event.GetKeyCode();
        wxButton* target = nullptr;
        if (!event.HasAnyModifiers()) {
            // A focused button takes Return as its own press.
            if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
                auto* focused = dynamic_cast<wxButton*>(wxWindow::FindFocus());
                target = focused ? focused : defaultButton;
            } else if (key == WXK_ESCAPE)
                target = cancelButton;
        }
        if (!target || !clickButton(*target))
            event.Skip();
    });
    auto pending = std::make_shared<bool>(false);
    dialog.Bind(wxEVT_SHOW, [pending](wxShowEvent& event) {
        event.Skip();
        *pending = event.IsShown();
    });
    // Once the window is on the screen: a window not yet mapped cannot take the keyboard.
    dialog.Bind(wxEVT_IDLE, [&dialog, pending, mainControl](wxIdleEvent& event) {
        event.Skip();
        if (!*pending || !dialog.IsShownOnScreen())
            return;
        *pending = false;
        if (wxWindow* control = mainControl ? mainControl() : nullptr;
            control && control->IsShownOnScreen() && control->IsEnabled())
            control->SetFocus();
    });
}

void clickWithCaption(wxWindow& caption, wxButton& button)
{
    // A picture button has no words of its own for screen readers: a label's are its name.
    if (auto* text = dynamic_cast<TransparentText*>(&caption))
        text->nameWindow(button);
    else if (!caption.GetLabel().empty() && button.GetLabel().empty())
        Linux::setAccessibleName(button, caption.GetLabel());
    const wxWeakRef<wxButton> target(&button);
    caption.Bind(wxEVT_LEFT_UP, [target, &caption](wxMouseEvent& event) {
        event.Skip();
        if (!wxRect(caption.GetClientSize()).Contains(event.GetPosition()))
            return;
        // Outside the mouse event: the button may open a modal window.
        caption.CallAfter([target] {
            if (target)
                (void)clickButton(*target);
        });
    });
}

} // namespace WXUtils
