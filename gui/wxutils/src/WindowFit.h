// Sizing a dialog for what it holds and placing it on its parent, right before it is shown,
// alike with and without a window manager.
#pragma once

class wxTopLevelWindow;

namespace WXUtils {

/// The window's client area becomes the least its sizer needs, measured afresh for every
/// control in it (best sizes remembered from before the last controls were added or styled
/// are forgotten), and that is also its least size; then the window is centred on its
/// parent's client area as the server shows it (on the screen without a shown parent). The
/// size is a client size: a window manager's frame, known only once the window is mapped, is
/// added to it then, never taken from the client area, and the window is centred again with it.
void fitToContent(wxTopLevelWindow& window);

/// Keeps a window that sizes itself (GTK's file and folder choosers ask for the size they had last, or their
/// own default, whatever the screen) whole on its display: whenever its size changes it is made
/// no larger than the display's work area and moved back onto it. Without a window manager
/// nothing else would, and its buttons could lie off the screen.
void keepOnScreen(wxTopLevelWindow& window);

} // namespace WXUtils
