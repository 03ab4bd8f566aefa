#include "gui/wxutils/src/FocusReturn.h"

#include "gui/wxutils/linux/src/GTKLook.h"

#include <wx/toplevel.h>

namespace WXUtils {

namespace {

    void focusBack(wxTopLevelWindow& window, wxWindow* focused, wxWindow* fallback)
    {
        if (!window.IsShown())
            return;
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

} // namespace WXUtils
