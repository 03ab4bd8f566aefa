// TSL::TabRound: Tab and Shift+Tab (with Ctrl as well) in a window go round the controls that can
// act, in the order they were made, the last followed by the first and back. The toolkit's own
// round passes through a stop on nothing after the last control and lets a list keep Tab for
// its cells; panels, texts and pictures are never stops, nor is a list without rows, which
// has nothing for the keys to act on.
#pragma once

#include <vector>

class wxKeyEvent;
class wxTopLevelWindow;
class wxWindow;

namespace TSL {

class TabRound {
public:
    /// Follows the window for its life; the window owns this object or outlives it.
    explicit TabRound(wxTopLevelWindow& window);
    ~TabRound();
    TabRound(const TabRound&) = delete;
    TabRound& operator=(const TabRound&) = delete;

    /// The window's stops now, in order: the shown and enabled controls that take the keyboard
    /// (a list with rows counts once, not its parts).
    static std::vector<wxWindow*> stops(const wxWindow& root);

private:
    void onCharHook(wxKeyEvent& event);

    wxTopLevelWindow& FWindow;
};

} // namespace TSL
