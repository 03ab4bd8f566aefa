// GUI::underlineLink and GUI::openLink.
#include "gui/src/AboutLinks.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/ShellOpen.h"
#include "gui/src/WindowTexts.h"
#include "gui/wxutils/src/TransparentText.h"

#include <wx/event.h>

void GUI::underlineLink(wxMouseEvent& event, bool on)
{
    event.Skip();
    auto* link = dynamic_cast<WXUtils::TransparentText*>(event.GetEventObject());
    if (!link)
        return;
    wxFont font = link->GetFont();
    font.SetUnderlined(on);
    link->SetFont(font);
    link->Refresh();
}

bool GUI::openLink(const std::string& urlId)
{
    const std::string address = translated(urlId).utf8_string();
    // The address is a translation's text: a replaced translation file must not make the
    // desktop open a file or start a program.
    if (!Utils::isOpenableAddress(address)) {
        LOG_WARNING_GLOBAL() << "Not opening " << urlId << " '" << address << "': not a web or mail address";
        return false;
    }
    if (!Utils::openAddress(address)) {
        LOG_WARNING_GLOBAL() << "Could not start the desktop's handler for " << address;
        return false;
    }
    return true;
}
