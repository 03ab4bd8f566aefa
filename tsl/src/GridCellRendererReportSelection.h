// TSL::GridCellRendererReportSelection: draws one row of the report window's selection list,
// off-screen and copied in one piece: the checkbox picture of the row's tick and two translated
// texts about the operation at that queue position, each broken into as many lines as the row's
// width needs. The cell's text holds the tick ("3", "3:on", "3:off"; ticked unless it ends in
// ":off").
#pragma once

#include <wx/grid.h>

#include <string>

namespace TSL {

class GridCellRendererReportSelection : public wxGridCellRenderer {
public:
    GridCellRendererReportSelection(
        int itemHeight, int verticalSpace, int horizontalSpace, std::string prefix = "WindowReport.");

    void Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row, int col,
        bool isSelected) override;
    wxSize GetBestSize(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, int row, int col) override;
    wxGridCellRenderer* Clone() const override;

    /// The height of the row of the operation at that queue position in a cell that wide: the
    /// item height, and a line more for each line its texts take past one each.
    int rowHeight(wxDC& dc, int row, int width) const;

    int itemHeight() const { return FItemHeight; }
    int verticalSpace() const { return FVerticalSpace; }
    int horizontalSpace() const { return FHorizontalSpace; }

private:
    /// The two texts of the operation at the row, broken to the cell's width in the DC's font
    /// (the style's); false without an operation there.
    bool lines(
        wxDC& dc, int row, int width, const std::string& style, wxString& line1, wxString& line2) const;
    /// The left edge of the texts.
    int textLeft() const;

    int FItemHeight;
    int FVerticalSpace;
    int FHorizontalSpace;
    std::string FPrefix;
};

} // namespace TSL
