// GridCellRendererRecorder: a row of the burn window's recorder list: the disc picture and the
// lines "WindowBurn.RecorderLine<n>". The cell holds the recorder id. Its styles have a
// "Disabled" form for the time the list is disabled.
#pragma once

#include "gui/appgui/src/GridCellRendererRow.h"

class GridCellRendererRecorder : public Application::GridCellRendererRow {
public:
    /// Unconfigured: the owner configures the shared renderer, copies start empty.
    wxGridCellRenderer* Clone() const override { return new GridCellRendererRecorder; }

protected:
    std::string styleName(const wxGrid& grid, bool selected) const override;
    bool describeRow(const std::string& key, Row& row) const override;
};
