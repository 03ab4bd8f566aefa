#include "tsl/src/GridFocusMark.h"

#include "gui/wxutils/src/GridRowKeys.h"

#include <wx/dc.h>
#include <wx/grid.h>

#include <algorithm>

namespace TSL {

namespace {

    constexpr int FrameWidth = 2;

} // namespace

GridFocusMark::GridFocusMark(wxGrid& grid, const wxColour& colour, bool highlightOnFocus)
    : FGrid(grid)
    , FColour(colour)
    , FHighlightOnFocus(highlightOnFocus)
{
    for (wxWindow* window :
        { static_cast<wxWindow*>(&FGrid), static_cast<wxWindow*>(FGrid.GetGridWindow()) }) {
        window->Bind(wxEVT_SET_FOCUS, &GridFocusMark::onFocus, this);
        window->Bind(wxEVT_KILL_FOCUS, &GridFocusMark::onFocus, this);
    }
    show(hasKeyboard(FGrid));
}

GridFocusMark::~GridFocusMark()
{
    for (wxWindow* window :
        { static_cast<wxWindow*>(&FGrid), static_cast<wxWindow*>(FGrid.GetGridWindow()) }) {
        window->Unbind(wxEVT_SET_FOCUS, &GridFocusMark::onFocus, this);
        window->Unbind(wxEVT_KILL_FOCUS, &GridFocusMark::onFocus, this);
    }
}

bool GridFocusMark::hasKeyboard(const wxGrid& grid)
{
    const wxWindow* focus = wxWindow::FindFocus();
    return focus && (focus == &grid || focus == grid.GetGridWindow());
}

void GridFocusMark::drawFrame(wxDC& dc, const wxRect& row, const wxColour& colour)
{
    dc.SetPen(wxPen(colour, FrameWidth));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(wxRect(row).Deflate(FrameWidth / 2));
}

void GridFocusMark::setColour(const wxColour& colour)
{
    FColour = colour;
    show(hasKeyboard(FGrid));
}

void GridFocusMark::onFocus(wxFocusEvent& event)
{
    event.Skip();
    const bool focused = event.GetEventType() == wxEVT_SET_FOCUS;
    if (focused && FHighlightOnFocus && WXUtils::GridRowKeys::highlightedRow(FGrid) < 0
        && FGrid.GetNumberRows() > 0) {
        const int row = std::max(0, FGrid.GetGridCursorRow());
        FGrid.SetGridCursor(row, 0);
        FGrid.SelectRow(row, false);
    }
    show(focused);
}

void GridFocusMark::show(bool focused)
{
    // The grid's cursor frame, otherwise hidden: the row keys keep the cursor on the highlighted
    // row. Cells are read-only where editing is off, which draws the read-only width. On a
    // selected row the grid draws the frame in the selection's text colour, the toolkit's white
    // unless set, which hardly shows on a light highlighted row.
    const int width = focused ? FrameWidth : 0;
    FGrid.SetCellHighlightColour(FColour);
    FGrid.SetSelectionForeground(FColour);
    FGrid.SetCellHighlightPenWidth(width);
    FGrid.SetCellHighlightROPenWidth(width);
    FGrid.ForceRefresh();
}

} // namespace TSL
