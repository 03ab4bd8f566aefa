// The keys of a one-column grid that lists things to choose one of (drives, disks): the arrows,
// Home, End and the page keys move the highlighted row, which is always the chosen one; Return
// means "use this one" or nothing, and never moves to another row as the grid's own Return does;
// Tab leaves the list; while the list has the keyboard its highlighted row is framed.
#pragma once

#include <functional>

class wxGrid;
class wxKeyEvent;

namespace WXUtils {

class GridRowKeys {
public:
    /// chosen(row) is told each row a key moves to, after the row is highlighted; confirm() is
    /// called on Return and Enter (none: the keys do nothing). Both outlive the grid's events.
    GridRowKeys(wxGrid& grid, std::function<void(int row)> chosen, std::function<void()> confirm);
    GridRowKeys(const GridRowKeys&) = delete;
    GridRowKeys& operator=(const GridRowKeys&) = delete;

    /// The row a key moves to from the row (-1: none highlighted) among count rows, a page being
    /// the rows in view; -1 for a key that moves nothing.
    static int targetRow(int keyCode, int row, int count, int page);

    /// The highlighted row: the first selected; -1 when none is.
    static int highlightedRow(const wxGrid& grid);

private:
    void onKeyDown(wxKeyEvent& event);

    wxGrid& FGrid;
    std::function<void(int)> FChosen;
    std::function<void()> FConfirm;
};

} // namespace WXUtils
