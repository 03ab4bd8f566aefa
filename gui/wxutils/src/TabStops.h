// Which windows Tab stops at: a panel that only holds, lays out or paints (texts, pictures, a
// gradient, a progress bar) is no stop of its own, whatever children it has now or gets later.
#pragma once

class wxPanel;

namespace WXUtils {

/// The panel takes the focus only through a child that takes it: Tab and Shift+Tab pass it by,
/// and a focus asked for the panel goes to such a child or nowhere.
void noTabStop(wxPanel& panel);

} // namespace WXUtils
