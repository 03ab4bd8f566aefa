// TSL::GridFocusMark: a list (a one-column grid whose highlighted row is the chosen one) shows
// whether it has the keyboard: while it does, a frame is drawn round its highlighted row (the
// grid's cursor, which the row keys and a click keep on that row); without the keyboard the row
// is highlighted only. A list that gets the keyboard with no row highlighted may highlight its
// first, so that the frame stands on the row the keys act on.
#pragma once

#include <wx/colour.h>

class wxDC;
class wxFocusEvent;
class wxRect;
class wxGrid;

namespace TSL {

class GridFocusMark {
public:
    /// Follows the grid for its life; the grid owns this object or outlives it.
    GridFocusMark(wxGrid& grid, const wxColour& colour, bool highlightOnFocus);
    ~GridFocusMark();
    GridFocusMark(const GridFocusMark&) = delete;
    GridFocusMark& operator=(const GridFocusMark&) = delete;

    void setColour(const wxColour& colour);
    /// Whether the keyboard is in the grid (its rows window, or the grid itself).
    static bool hasKeyboard(const wxGrid& grid);
    /// The frame round a highlighted row, for a renderer that draws its rows wholly itself.
    static void drawFrame(wxDC& dc, const wxRect& row, const wxColour& colour);

private:
    void onFocus(wxFocusEvent& event);
    void show(bool focused);

    wxGrid& FGrid;
    wxColour FColour;
    bool FHighlightOnFocus;
};

} // namespace TSL
