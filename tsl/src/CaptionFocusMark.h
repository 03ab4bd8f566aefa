// The picture buttons of TSL's windows show where the keyboard is: while a button has it, the
// caption under its picture is underlined (the picture itself draws no focus of its own).
#pragma once

class wxStaticText;
class wxWindow;

namespace TSL {

/// From now on the caption is underlined while the button has the keyboard.
void markFocusOnCaption(wxWindow& button, wxStaticText& caption);

/// Whether the caption shows the mark now.
bool captionMarked(const wxStaticText& caption);

} // namespace TSL
