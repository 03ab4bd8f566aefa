#include "gui/wxutils/src/GridRowKeys.h"

#include <wx/grid.h>

#include <algorithm>

namespace WXUtils {

GridRowKeys::GridRowKeys(wxGrid& grid, std::function<void(int row)> chosen, std::function<void()> confirm)
    : FGrid(grid)
    , FChosen(std::move(chosen))
    , FConfirm(std::move(confirm))
{
    // Bound handlers run before the grid's own: the keys never reach its cursor moves.
    FGrid.Bind(wxEVT_KEY_DOWN, &GridRowKeys::onKeyDown, this);
    // One column: Tab would stay in the last cell, and the controls after the list could not be
    // reached from the keyboard.
    FGrid.SetTabBehaviour(wxGrid::Tab_Leave);
    // The list draws no frame of its own: while it has the keyboard the highlighted row (the
    // first before any is chosen) is framed, so that the user sees where the keys go.
    // The grid, not this object, which its owner may let go of before the grid goes.
    const auto mark = [list = &FGrid](wxFocusEvent& event) {
        event.Skip();
        const int width = event.GetEventType() == wxEVT_SET_FOCUS ? 2 : 0;
        list->SetCellHighlightPenWidth(width);
        list->SetCellHighlightROPenWidth(width);
        list->ForceRefresh();
    };
    for (wxWindow* window : { static_cast<wxWindow*>(&FGrid), static_cast<wxWindow*>(FGrid.GetGridWindow()) })
        if (window) {
            window->Bind(wxEVT_SET_FOCUS, mark);
            window->Bind(wxEVT_KILL_FOCUS, mark);
        }
}

int GridRowKeys::targetRow(int keyCode, int row, int count, int page)
{
    if (count <= 0)
        return -1;
    page = std::max(1, page);
    int target = -1;
    switch (keyCode) {
    case WXK_UP:
    case WXK_NUMPAD_UP:
        target = row < 0 ? 0 : row - 1;
        break;
    case WXK_DOWN:
    case WXK_NUMPAD_DOWN:
        target = row + 1;
        break;
    case WXK_HOME:
    case WXK_NUMPAD_HOME:
        target = 0;
        break;
    case WXK_END:
    case WXK_NUMPAD_END:
        target = count - 1;
        break;
    case WXK_PAGEUP:
    case WXK_NUMPAD_PAGEUP:
        target = row < 0 ? 0 : row - page;
        break;
    case WXK_PAGEDOWN:
    case WXK_NUMPAD_PAGEDOWN:
        target = row + page;
        break;
    default:
        return -1;
    }
    return std::clamp(target, 0, count - 1);
}

int GridRowKeys::highlightedRow(const wxGrid& grid)
{
    // Only a selected row is drawn highlighted: the cursor's frame is not drawn, and the cursor
    // stands on the first row before anything is chosen.
    const wxArrayInt rows = grid.GetSelectedRows();
    return rows.empty() ? -1 : *std::min_element(rows.begin(), rows.end());
}

void GridRowKeys::onKeyDown(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    // Tab and Shift+Tab leave the list at once: GTK may first stop at the grid's own area
    // around its rows, which looks the same to the user, so the focus goes on until it is out
    // of the grid (a grid alone in its window keeps it).
    if (key == WXK_TAB && !event.ControlDown() && !event.AltDown()) {
        const auto inGrid = [this](const wxWindow* focused) {
            for (; focused; focused = focused->GetParent())
                if (focused == &FGrid)
                    return true;
            return false;
        };
        const int direction = event.ShiftDown() ? wxNavigationKeyEvent::IsBackward : wxNavigationKeyEvent::IsForward;
        for (int step = 0; step < 4 && inGrid(wxWindow::FindFocus()); ++step)
            if (!FGrid.Navigate(direction))
                break;
        return;
    }
    if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
        if (FConfirm && !event.HasAnyModifiers())
            FConfirm();
        return;
    }
    // With Ctrl or Shift the grid would jump to a block's edge or widen the selection to several
    // rows, where one is chosen: they move as the key alone does. Alt keys are the window's.
    const int rowHeight = std::max(1, FGrid.GetDefaultRowSize());
    const int page
        = FGrid.GetGridWindow() ? FGrid.GetGridWindow()->GetClientSize().GetHeight() / rowHeight : 1;
    const int target
        = event.AltDown() ? -1 : targetRow(key, highlightedRow(FGrid), FGrid.GetNumberRows(), page);
    if (target < 0) {
        event.Skip();
        return;
    }
    FGrid.SetGridCursor(target, 0);
    FGrid.SelectRow(target, false);
    FGrid.MakeCellVisible(target, 0);
    if (FChosen)
        FChosen(target);
}

} // namespace WXUtils
