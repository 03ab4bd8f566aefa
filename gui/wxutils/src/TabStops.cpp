#include "gui/wxutils/src/TabStops.h"

#include <wx/panel.h>

namespace WXUtils {

namespace {
    // The toolkit keeps a panel's focus policy in a member it shares only with subclasses;
    // this reaches it for any panel.
    struct ContainerAccess : wxPanel {
        using wxPanel::m_container;
    };
} // namespace

void noTabStop(wxPanel& panel)
{
    wxControlContainer wxPanel::*container = &ContainerAccess::m_container;
    // Without a child that takes the focus, GTK would make the panel itself a stop of its
    // native Tab order.
    (panel.*container).DisableSelfFocus();
}

} // namespace WXUtils
