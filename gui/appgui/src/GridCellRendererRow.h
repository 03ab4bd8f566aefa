// Application::GridCellRendererRow: one row of the programs' picture lists (brands, devices,
// recorders), whose cells hold only a key: a background in the row's style colour, an icon
// centred in the icon column and a fixed number of translated lines spread evenly over the
// row's height. The lists' renderers say per key which style, icon, text IDs and variables.
#pragma once

#include "application/src/VariableSet.h"

#include <wx/bitmap.h>
#include <wx/grid.h>

#include <string>
#include <vector>

namespace OEM {
class Group;
}

namespace Application {

class GridCellRendererRow : public wxGridCellRenderer {
public:
    /// What a row shows besides its background.
    struct Row {
        wxBitmap FIcon;
        /// The lines' text IDs are the prefix, this name and the line number from 1.
        std::string FLineName;
        Translation::VariableSet FVariables;
        /// Drawn in a faded text colour: the row's thing cannot be used (a drive that may
        /// not be read).
        bool FGreyed = false;
    };

    /// The five numbers from the values of the OEM group (a missing value, or one that is not
    /// an int32, gives -1) and the prefix of the text IDs.
    void configure(const OEM::Group& group, const std::string& prefix);

    void Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row, int col,
        bool isSelected) final;
    /// The lines the row of the key shows (none when the key names nothing), as Draw writes them.
    std::vector<wxString> rowTexts(const std::string& key) const;
    /// 1 x 1: the owners size rows and column themselves.
    wxSize GetBestSize(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, int row, int col) final;

    /// The top of each line within the row, for lines of the text height.
    static std::vector<int> lineTops(int itemHeight, int lineCount, int verticalBorder, int textHeight);
    /// Where a bitmap of that size sits centred in the icon area; false when it is larger than
    /// the area (it is not drawn then, neither scaled nor clipped).
    static bool iconOffset(int iconWidth, int itemHeight, const wxSize& bitmap, wxPoint& offset);

    int FItemHeight = 0;
    int FIconWidth = 0;
    int FLineCount = 0;
    int FVerticalTextBorder = 0;
    int FHorizontalTextBorder = 0;
    std::string FTextPrefix;

protected:
    /// The row's translated lines.
    std::vector<wxString> texts(const Row& content) const;
    /// The OEM style of the row: the list's selection style while drawn selected.
    virtual std::string styleName(const wxGrid& grid, bool selected) const = 0;
    /// False when the key names nothing (the row keeps only its background).
    virtual bool describeRow(const std::string& key, Row& row) const = 0;
};

} // namespace Application
