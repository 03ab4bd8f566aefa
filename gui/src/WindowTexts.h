// The windows' texts and looks through the program's controller: a translated text as the
// toolkit's string, and an OEM style applied through the window controller.
#pragma once

#include <wx/string.h>

#include <string>

class wxWindow;

namespace Translation {
class VariableSet;
}

namespace GUI {

/// The translation of the ID with the variables; the ID itself while no controller exists.
wxString translated(const std::string& id);
wxString translated(const std::string& id, const Translation::VariableSet& variables);

/// The OEM style "UI/Styles/" + name on the window through the window controller (with the
/// face names a translation forces); a missing style throws OEM::OEMError.
void applyStyle(wxWindow& window, const std::string& name);

/// The style of the labels under icon buttons, in the text colour of the panel's style the
/// label sits on: the button labels' own colour is made for the dark band of the main window.
void applyButtonLabelStyle(wxWindow& label, const std::string& panelStyle);

} // namespace GUI
