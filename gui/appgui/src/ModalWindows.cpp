#include "gui/appgui/src/ModalWindows.h"

#include <wx/dialog.h>

#include <algorithm>

using namespace Application;

bool ModalWindows::endInnermost()
{
    if (FOpen.empty())
        return false;
    // A window that was ended goes from the list once its loop has returned to its caller:
    // until then its caller's frame, and the window itself, may still be on the stack.
    if (wxDialog* innermost = FOpen.back(); innermost->IsModal())
        innermost->EndModal(wxID_CANCEL);
    return true;
}

int ModalWindows::Enter(wxDialog* dialog)
{
    if (FRefusing)
        return wxID_CANCEL;
    FOpen.push_back(dialog);
    return wxID_NONE;
}

void ModalWindows::Exit(wxDialog* dialog)
{
    const auto last = std::find(FOpen.rbegin(), FOpen.rend(), dialog);
    if (last != FOpen.rend())
        FOpen.erase(std::next(last).base());
}
