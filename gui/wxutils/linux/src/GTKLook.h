// What the toolkit's portable interface does not reach on GTK: the resolution that GTK lays
// fonts out at, and the frame and shading that GTK draws around a button.
#pragma once

#include <wx/gdicmn.h>

class wxWindow;

namespace WXUtils::Linux {

/// GTK's font resolution (the X resource Xft.dpi, 96 when it is not set) both ways.
wxSize fontResolution();

/// Keeps GTK from drawing a frame, a focus ring or hover and pressed shading over a picture
/// button and from padding its picture: only the button's own pictures show.
void flattenButton(wxWindow& button);

} // namespace WXUtils::Linux
