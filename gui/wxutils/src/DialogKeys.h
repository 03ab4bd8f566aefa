// Keys and clicks of a dialog whose buttons are pictures with a caption under them: Return
// presses its default button and Escape its Cancel or Close from whichever control has the
// focus, the dialog takes the keyboard each time it is shown, and a caption clicks its button.
#pragma once

#include <functional>

class wxButton;
class wxDialog;
class wxWindow;

namespace WXUtils {

/// Return and the keypad's Enter click defaultButton (a focused button takes them as its own
/// press), Escape clicks cancelButton, each only while that button is shown and enabled (a null
/// button leaves its key to the focused control). Each time the dialog is shown it is raised
/// with the keyboard and the focus goes to what mainControl answers (none: the toolkit's
/// choice): without a window manager nobody else hands the keyboard to a new window, and the
/// keys would go to the one below it.
void bindDialogKeys(wxDialog& dialog, wxButton* defaultButton, wxButton* cancelButton,
    std::function<wxWindow*()> mainControl = nullptr);

/// A left click on the caption (a button's label, or the panel around button and label) clicks
/// the button while it is shown and enabled, after the click's own event.
void clickWithCaption(wxWindow& caption, wxButton& button);

/// Clicks the button as the toolkit delivers a click, when it is shown and enabled; whether it did.
bool clickButton(wxButton& button);

} // namespace WXUtils
