// GridCellRendererBrand: a row of the camera brand list: the brand's picture and the lines
// "PageTypeBrand.Brands.<brand>Line<n>". The cell holds the brand name.
#pragma once

#include "gui/appgui/src/GridCellRendererRow.h"

class GridCellRendererBrand : public Application::GridCellRendererRow {
public:
    /// Unconfigured: the owner configures the shared renderer, copies start empty.
    wxGridCellRenderer* Clone() const override { return new GridCellRendererBrand; }

protected:
    std::string styleName(const wxGrid& grid, bool selected) const override;
    bool describeRow(const std::string& key, Row& row) const override;
};
