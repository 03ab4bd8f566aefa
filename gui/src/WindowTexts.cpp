// GUI::translated, GUI::applyStyle and GUI::applyButtonLabelStyle.
#include "gui/src/WindowTexts.h"

#include "application/src/Application/Controller.h"
#include "application/src/OEM/Group.h"
#include "application/src/OEM/Value.h"
#include "application/src/VariableSet.h"
#include "foundation/src/Utils/UTFConversion.h"
#include "gui/appgui/src/GUIController.h"
#include "gui/wxutils/src/ControlStyle.h"
#include "gui/wxutils/src/OEMLook.h"

#include <vector>

// Texts and styles both go through the one global controller instance: translated asks it for the
// text, and applyStyle hands it the window or, when it is no window controller, applies the OEM
// style directly. applyButtonLabelStyle builds on applyStyle and then changes only the colour.
wxString GUI::translated(const std::string& id) { return translated(id, Translation::VariableSet()); }

wxString GUI::translated(const std::string& id, const Translation::VariableSet& variables)
{
    Application::Controller* controller = Application::Controller::instance;
    if (!controller)
        return wxString::FromUTF8(id);
    return wxString::FromUTF8(Utils::toUTF8(controller->translate(id, variables)));
}

void GUI::applyStyle(wxWindow& window, const std::string& name)
{
    // The window controller's style also brings the face names a translation forces.
    if (auto* controller = dynamic_cast<Application::GUIController*>(Application::Controller::instance)) {
        controller->applyControlStyle(&window, name);
        return;
    }
    // The cast above also yields null for a null instance, so a controller must exist before any
    // style is applied.
    const OEM::Group& styles = Application::Controller::instance->getOEM().group("UI/Styles");
    std::vector<std::string> forcedFaceNames;
    // Without this optional value the list stays empty and no face name is forced.
    if (styles.hasValue("ForcedFontNameLinux"))
        forcedFaceNames.push_back(styles.value("ForcedFontNameLinux").content().asString());
    WXUtils::applyControlStyle(window, styles.group(name), forcedFaceNames);
}

void GUI::applyButtonLabelStyle(wxWindow& label, const std::string& panelStyle)
{
    // Must come first: the panel's colour set below replaces the one this style brings, which
    // stays when the panel has no TextColor.
    applyStyle(label, "ButtonLabel");
    const OEM::Group& panel = Application::Controller::instance->getOEM().group("UI/Styles/" + panelStyle);
    if (panel.hasValue("TextColor"))
        label.SetForegroundColour(WXUtils::colourFromOEM(panel.value("TextColor")));
}
