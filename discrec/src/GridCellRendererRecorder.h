// GridCellRendererRecorder: a row of the burn window's recorder list: the disc picture and the
// lines "WindowBurn.RecorderLine<n>" with the recorder's variables. The cell holds the recorder
// id; an id the owner's recorder list does not know keeps only the background. Its styles have
// a "Disabled" form for the time the list is disabled.
#pragma once

#include "gui/appgui/src/GridCellRendererRow.h"

#include <functional>

class GridCellRendererRecorder : public Application::GridCellRendererRow {
public:
    /// Fills the variables of the recorder with the id; false when there is none. Asked at
    /// every paint.
    using Recorders = std::function<bool(const std::string& id, Translation::VariableSet& variables)>;

    /// The owner's recorder list; without one every row is a plain band.
    void setRecorders(Recorders recorders) { FRecorders = std::move(recorders); }

    /// Unconfigured: the owner configures the shared renderer, copies start empty.
    wxGridCellRenderer* Clone() const override { return new GridCellRendererRecorder; }

protected:
    std::string styleName(const wxGrid& grid, bool selected) const override;
    bool describeRow(const std::string& key, Row& row) const override;

private:
    Recorders FRecorders;
};
