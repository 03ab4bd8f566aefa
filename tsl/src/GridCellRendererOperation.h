// TSL::GridCellRendererOperation: draws one queued operation of the main window's list, named by
// the id in the cell: its icon, a header and either a status or, while it runs, a progress bar,
// each text broken into as many lines as the row's width needs. Composed off-screen and copied
// in one piece; everything is looked up again at every paint, so a repaint shows the newest state.
#pragma once

#include <wx/grid.h>

#include <string>

class wxDC;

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

    /// The text broken into lines no wider than width in the DC's font (where a line is that
    /// wide at all: a cell the toolkit has not sized yet keeps the text as it is).
    static wxString wrapped(wxDC& dc, const wxString& text, int width);
    /// Draws the lines of the text one under the other from (x, y); returns their height.
    static int drawLines(wxDC& dc, const wxString& text, int x, int y);
    /// The height of the lines of the text in the DC's font.
    static int linesHeight(wxDC& dc, const wxString& text);

    /// The height of the operation's row in a cell that wide: the item height, and a line more
    /// for each line its header or status takes past the first, in either style's font.
    int rowHeight(wxDC& dc, const Operation& operation, int width) const;

private:
    /// What a row shows in a cell that wide in the style's font: its texts broken into lines,
    /// and the pixels they take beyond the one line each that the item height holds.
    struct Layout {
        wxString FHeader, FStatus;
        bool FRunning = false;
        int FExtra = 0;
    };
    Layout layout(wxDC& dc, Layout texts, int width, const std::string& style) const;

    int FItemHeight = 0;
    int FIconWidth = 0;
    int FVerticalSpace = 0;
    int FHorizontalSpace = 0;
};

} // namespace TSL
