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
