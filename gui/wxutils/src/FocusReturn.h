// The keyboard focus handed back to a main window after one of its modal windows closed, a
// modal window that takes the keyboard when it is shown, and captions that click as the
// picture buttons they name.
#pragma once

class wxTopLevelWindow;
class wxWindow;

namespace WXUtils {

/// The window raised and the focus back on the window that had it before the modal window
/// opened, when that is still shown, enabled and in it; else on the fallback (a page, a list),
/// else on the window. The modal window had the keyboard; without a window manager nobody hands
/// it back, and the keys would do nothing until a click.
void giveFocusBack(wxTopLevelWindow& window, wxWindow* focused, wxWindow* fallback);

/// As giveFocusBack where no window manager runs. Where one does, nothing: it hands the keyboard
/// back to the window itself and the toolkit its focus to the control that had it, while a
/// raise or a focus asked before that can leave the toolkit with a wrong idea of the window's
/// place for a moment (a window opened next is then centred on the place it did not leave).
void giveFocusBackInPlace(wxTopLevelWindow& window, wxWindow* focused, wxWindow* fallback);

/// Every time the window is shown it is raised with the keyboard, the focus on the control
/// (its own first control when none): without a window manager nobody gives a new window
/// the keyboard, and Escape or Return would reach the window under the pointer instead.
void takeKeyboardWhenShown(wxTopLevelWindow& window, wxWindow* control);

/// A click on the caption (the words beside a picture button) is a click on the button while
/// the button is shown and enabled; the caption's words are the button's name for screen
/// readers, also when they change later.
void clickAsButton(wxWindow& caption, wxWindow& button);

} // namespace WXUtils
