// TSL::GridCellRendererOperation: draws one queued operation of the main window's list, named by
// the id in the cell: its icon, a header line and either a status line or, while it runs, a
// progress bar. Composed off-screen and copied in one piece; everything is looked up again at
// every paint, so a repaint shows the newest state.
#pragma once

#include <wx/grid.h>

namespace TSL {

class Operation;

class GridCellRendererOperation : public wxGridCellRenderer {
public:
    GridCellRendererOperation() = default;

    void Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row, int col,
        bool isSelected) override;
    /// 1 x 1: the window sets the row height and the column width.
    wxSize GetBestSize(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, int row, int col) override;
    /// A new renderer with the settings copied.
    wxGridCellRenderer* Clone() const override;

    int itemHeight() const { return FItemHeight; }
    int iconWidth() const { return FIconWidth; }
    int verticalSpace() const { return FVerticalSpace; }
    int horizontalSpace() const { return FHorizontalSpace; }
    void setItemHeight(int value) { FItemHeight = value; }
    void setIconWidth(int value) { FIconWidth = value; }
    void setVerticalSpace(int value) { FVerticalSpace = value; }
    void setHorizontalSpace(int value) { FHorizontalSpace = value; }

    /// The row's header and status lines as drawn, and the progress of the whole run (0 to 1).
    static void texts(const Operation& operation, wxString& header, wxString& status, float& overall);

    /// The pixels of a bar w wide filled at progress, in single precision, truncated.
    static int doneWidth(int width, float progress);

private:
    int FItemHeight = 0;
    int FIconWidth = 0;
    int FVerticalSpace = 0;
    int FHorizontalSpace = 0;
};

} // namespace TSL
