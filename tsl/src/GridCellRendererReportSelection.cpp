#include "tsl/src/GridCellRendererReportSelection.h"

#include "application/src/OEM/Group.h"
#include "application/src/VariableSet.h"
#include "foundation/src/Utils/UTFConversion.h"
#include "gui/wxutils/src/OEMLook.h"
#include "tsl/src/Operation/OperationManager.h"
#include "tsl/src/ReportDocument.h"
#include "tsl/src/TSLController.h"
#include "tsl/src/TSLReport.h"

#include <wx/dcmemory.h>

using namespace TSL;

GridCellRendererReportSelection::GridCellRendererReportSelection(
    int itemHeight, int verticalSpace, int horizontalSpace, std::string prefix)
    : FItemHeight(itemHeight)
    , FVerticalSpace(verticalSpace)
    , FHorizontalSpace(horizontalSpace)
    , FPrefix(std::move(prefix))
{
}

void GridCellRendererReportSelection::Draw(
    wxGrid& grid, wxGridCellAttr&, wxDC& dc, const wxRect& rect, int row, int col, bool isSelected)
{
    TSLController* controller = TSLController::instance;
    if (!controller || rect.width <= 0 || rect.height <= 0)
        return;
    wxBitmap buffer(rect.width, rect.height, dc.GetDepth() > 0 ? dc.GetDepth() : -1);
    wxMemoryDC memory(buffer);
    const std::string style = isSelected ? "ReportSelectionListSelection" : "ReportSelectionList";
    memory.SetBrush(wxBrush(controller->getBackgroundColor(style), wxBRUSHSTYLE_SOLID));
    memory.SetPen(*wxTRANSPARENT_PEN);
    memory.DrawRectangle(0, 0, rect.width, rect.height);

    const bool ticked = TSLReport::isTicked(grid.GetCellValue(row, col));
    OperationManager& manager = controller->getOperationManager();
    const Operation* operation
        = row >= 0 && row < manager.getOperationCount() ? manager.getOperation(row) : nullptr;
    if (!operation)
        return;

    // Drawn as plain text: the values stay as the devices give them.
    Translation::VariableSet variables;
    ReportDocument::describeEntry(*controller, *operation, variables);
    const wxBitmap picture = WXUtils::bitmapFromOEM(controller->getOEM().value(
        ticked ? "UI/Graphics/WindowReport/CheckboxOn" : "UI/Graphics/WindowReport/CheckboxOff"));
    int x = FHorizontalSpace;
    if (picture.IsOk()) {
        memory.DrawBitmap(picture, x, (FItemHeight - picture.GetHeight()) / 2, true);
        x = FHorizontalSpace + picture.GetWidth() + FHorizontalSpace;
    }
    const auto line = [&](const char* name) {
        return wxString::FromUTF8(Utils::toUTF8(controller->translate(FPrefix + name, variables)));
    };
    const wxString line1 = line("ReportSelectionList.Line1");
    const wxString line2 = line("ReportSelectionList.Line2");
    memory.SetFont(controller->getFont(style));
    memory.SetTextForeground(controller->getTextColor(style));
    memory.SetTextBackground(controller->getBackgroundColor(style));
    memory.DrawText(line1, x, FVerticalSpace);
    memory.DrawText(line2, x, 2 * FVerticalSpace + memory.GetTextExtent(line1).GetHeight());
    dc.Blit(rect.x, rect.y, rect.width, rect.height, &memory, 0, 0);
}

wxSize GridCellRendererReportSelection::GetBestSize(wxGrid&, wxGridCellAttr&, wxDC&, int, int)
{
    return wxSize(1, 1);
}

wxGridCellRenderer* GridCellRendererReportSelection::Clone() const
{
    return new GridCellRendererReportSelection(FItemHeight, FVerticalSpace, FHorizontalSpace, FPrefix);
}
