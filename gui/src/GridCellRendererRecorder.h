// GridCellRendererRecorder: draws one row of the burn window's recorder list from the
// RecorderInfo that the cell's text (the recorder's id) names: a band in the list's style,
// the disc icon in the icon column and the translated lines spread evenly between the row's
// text borders. The grid sizes rows and the column itself.
#pragma once

#include <wx/grid.h>

#include <string>

class GridCellRendererRecorder : public wxGridCellRenderer {
public:
    GridCellRendererRecorder() = default;

    void Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row, int col,
        bool isSelected) override;
    wxSize GetBestSize(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, int row, int col) override;
    /// A new renderer; the settings are not copied.
    wxGridCellRenderer* Clone() const override;

    /// "RecorderList" or "RecorderListSelection", with "Disabled" while the grid is disabled.
    static std::string styleName(bool selected, bool gridEnabled);
    /// The top of line index (from 0) of lineCount lines whose tallest is textHeight high.
    static int lineTop(int index, int lineCount, int itemHeight, int verticalTextBorder, int textHeight);

    int FItemHeight = 0;
    int FIconWidth = 0;
    int FLineCount = 0;
    int FVerticalTextBorder = 0;
    int FHorizontalTextBorder = 0;
    std::string FTextPrefix;
};
