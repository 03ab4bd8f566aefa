#include "gui/wxutils/src/FocusReturn.h"

#include <wx/toplevel.h>

namespace WXUtils {

void giveFocusBack(wxTopLevelWindow& window, wxWindow* focused, wxWindow* fallback)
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

} // namespace WXUtils
