// What the toolkit's portable interface does not reach on GTK: the resolution that GTK lays
// fonts out at, the frame and shading that GTK draws around a button, the name that
// accessibility tools read for a window, a window brought up at the user's request, GTK's
// own messages closed when the program must end, and the place of a window that GTK sizes
// itself (its file chooser) without telling the toolkit.
#pragma once

#include <wx/gdicmn.h>

#include <functional>

class wxWindow;

namespace WXUtils::Linux {

/// GTK's font resolution (the X resource Xft.dpi, 96 when it is not set) both ways.
wxSize fontResolution();

/// Whether a window manager runs on the display (one always does off X11).
bool windowManagerRunning();

/// Keeps GTK from drawing a frame, a focus ring or hover and pressed shading over a picture
/// button and from padding its picture: only the button's own pictures show.
void flattenButton(wxWindow& button);

/// A check box whose words stand beside it in a text of their own shows the keyboard round its
/// box: GTK frames only a check box's own words, which it has none of.
void markCheckBoxFocus(wxWindow& checkBox);

/// A click on the button leaves the keyboard where it was: only Tab brings it there.
void keepFocusOnClick(wxWindow& button);

/// The name screen readers give the window (ATK's name of its widget); a picture button has
/// none of its own.
void setAccessibleName(wxWindow& window, const wxString& name);
/// That name; empty when it has none.
wxString accessibleName(const wxWindow& window);

/// Raises the shown top-level window and asks for the focus for it as of now, as for a
/// request the user has just made: a window manager lets such a request take the focus from
/// the window the user worked in before, which it refuses to an older one. False when the
/// window is not realized (nothing done).
bool presentWindow(wxWindow& window);

/// Answers, as if closed, every shown modal dialog that GTK runs in a loop of its own beside
/// the program's (a message a file chooser puts over itself); file choosers are left to their
/// owners. How many were answered.
int closeToolkitMessages();

/// The top-level window's place and size on the screen as the server has them, a window
/// manager's frame included; false when it is not realized.
bool nativeRect(const wxWindow& window, wxRect& rect);
/// Moves and sizes the top-level window, frame included, through GTK itself: the toolkit's own
/// SetSize does nothing for GTK's file chooser.
void setNativeRect(wxWindow& window, const wxRect& rect);
/// Calls `changed` each time the server has placed or sized the top-level window, for as long
/// as the window lives; the toolkit sends no size events for GTK's file chooser.
void onNativeConfigure(wxWindow& window, const std::function<void()>& changed);

} // namespace WXUtils::Linux
