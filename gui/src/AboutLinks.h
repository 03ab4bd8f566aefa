// What the two about windows' link lines do: underlined while the pointer is over them, and a
// press hands the translated address to the desktop, but only a web or mail address.
#pragma once

#include <string>

class wxMouseEvent;

namespace GUI {

/// Underlines the text line the event came from (on) or takes the underline away.
void underlineLink(wxMouseEvent& event, bool on);

/// Opens the translation of the ID when it is an http, https or mailto address; anything else
/// is logged and left alone. True when the desktop was asked.
bool openLink(const std::string& urlId);

} // namespace GUI
