// TSL::GridCellRendererReportSelection: draws one row of the report window's selection list,
// off-screen and copied in one piece: the checkbox picture of the row's tick and two translated
// lines about the operation at that queue position. The cell's text holds the tick ("3",
// "3:on", "3:off"; ticked unless it ends in ":off").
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

    int itemHeight() const { return FItemHeight; }
    int verticalSpace() const { return FVerticalSpace; }
    int horizontalSpace() const { return FHorizontalSpace; }

private:
    int FItemHeight;
    int FVerticalSpace;
    int FHorizontalSpace;
    std::string FPrefix;
};

} // namespace TSL
