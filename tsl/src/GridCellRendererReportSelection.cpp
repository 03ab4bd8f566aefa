/*
 * Paints a row of the list and works out how tall it must be, both from the same line breaking, so
 * a measured height fits what is later drawn. Draw and rowHeight go through lines, which finds the
 * operation by row, sets the style's font on the DC it is given and wraps the two texts; the
 * measuring or drawing that follows relies on that font still being set. The object holds only its
 * spacings and text prefix, while texts, colours and pictures are fetched from the controller on
 * each call.
 */
#include "tsl/src/GridCellRendererReportSelection.h"

#include "application/src/OEM/Group.h"
#include "application/src/VariableSet.h"
#include "foundation/src/Utils/UTFConversion.h"
#include "gui/wxutils/src/OEMLook.h"
#include "tsl/src/GridCellRendererOperation.h"
#include "tsl/src/GridFocusMark.h"
#include "tsl/src/Operation/OperationManager.h"
#include "tsl/src/ReportDocument.h"
#include "tsl/src/TSLController.h"
#include "tsl/src/TSLReport.h"

#include <wx/dcmemory.h>

#include <algorithm>

using namespace TSL;

GridCellRendererReportSelection::GridCellRendererReportSelection(
    int itemHeight, int verticalSpace, int horizontalSpace, std::string prefix)
    : FItemHeight(itemHeight)
    , FVerticalSpace(verticalSpace)
    , FHorizontalSpace(horizontalSpace)
    , FPrefix(std::move(prefix))
{
}

// Measures the ticked picture whatever the row's own tick, so the texts do not shift when it
// changes. With a spacing of 5 and a picture 16 wide the texts start at 26; without a picture they
// start at 5.
int GridCellRendererReportSelection::textLeft() const
{
    TSLController* controller = TSLController::instance;
    const wxBitmap picture = controller
        ? WXUtils::bitmapFromOEM(controller->getOEM().value("UI/Graphics/WindowReport/CheckboxOn"))
        : wxBitmap();
    return picture.IsOk() ? FHorizontalSpace + picture.GetWidth() + FHorizontalSpace : FHorizontalSpace;
}

bool GridCellRendererReportSelection::lines(
    wxDC& dc, int row, int width, const std::string& style, wxString& line1, wxString& line2) const
{
    TSLController* controller = TSLController::instance;
    if (!controller)
        return false;
    OperationManager& manager = controller->getOperationManager();
    const Operation* operation
        = row >= 0 && row < manager.getOperationCount() ? manager.getOperation(row) : nullptr;
    if (!operation)
        return false;
    // Drawn as plain text: the values stay as the devices give them.
    Translation::VariableSet variables;
    ReportDocument::describeEntry(*controller, *operation, variables);
    const auto line = [&](const char* name) {
        return wxString::FromUTF8(Utils::toUTF8(controller->translate(FPrefix + name, variables)));
    };
    // Must come before the wrapping, which measures in the DC's current font.
    dc.SetFont(controller->getFont(style));
    // A long device name or reason takes more lines, never runs past the row's edge.
    const int textWidth = width - textLeft() - FHorizontalSpace;
    line1 = GridCellRendererOperation::wrapped(dc, line("ReportSelectionList.Line1"), textWidth);
    line2 = GridCellRendererOperation::wrapped(dc, line("ReportSelectionList.Line2"), textWidth);
    return true;
}

int GridCellRendererReportSelection::rowHeight(wxDC& dc, int row, int width) const
{
    int extra = 0;
    // The larger need of the two styles wins, so the height still fits when the row's selection
    // changes its font.
    for (const char* style : { "ReportSelectionList", "ReportSelectionListSelection" }) {
        wxString line1, line2;
        if (!lines(dc, row, width, style, line1, line2))
            continue;
        const int line = dc.GetTextExtent("W").y;
        extra = std::max(extra,
            GridCellRendererOperation::linesHeight(dc, line1)
                + GridCellRendererOperation::linesHeight(dc, line2) - 2 * line);
    }
    return FItemHeight + std::max(0, extra);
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
    // Without this the rectangle would get an outline in the DC's current pen.
    memory.SetPen(*wxTRANSPARENT_PEN);
    memory.DrawRectangle(0, 0, rect.width, rect.height);

    const bool ticked = TSLReport::isTicked(grid.GetCellValue(row, col));
    wxString line1, line2;
    if (!lines(memory, row, rect.width, style, line1, line2))
        return;
    const wxBitmap picture = WXUtils::bitmapFromOEM(controller->getOEM().value(
        ticked ? "UI/Graphics/WindowReport/CheckboxOn" : "UI/Graphics/WindowReport/CheckboxOff"));
    // Centred in the item height, not in the cell, so the picture stays near the first lines when
    // wrapping makes the row taller: 40 and a picture of 16 put it at 12.
    if (picture.IsOk())
        memory.DrawBitmap(picture, FHorizontalSpace, (FItemHeight - picture.GetHeight()) / 2, true);
    const int x = textLeft();
    memory.SetTextForeground(controller->getTextColor(style));
    memory.SetTextBackground(controller->getBackgroundColor(style));
    const int height1 = GridCellRendererOperation::drawLines(memory, line1, x, FVerticalSpace);
    // The second text starts below however many lines the first one took.
    GridCellRendererOperation::drawLines(memory, line2, x, 2 * FVerticalSpace + height1);
    // Drawn last to lie over the row's content, and placed at the origin because the buffer has
    // its own coordinates.
    if (isSelected && GridFocusMark::hasKeyboard(grid))
        GridFocusMark::drawFrame(memory, wxRect(rect.GetSize()), controller->getTextColor(style));
    dc.Blit(rect.x, rect.y, rect.width, rect.height, &memory, 0, 0);
}

wxSize GridCellRendererReportSelection::GetBestSize(wxGrid&, wxGridCellAttr&, wxDC&, int, int)
{
    return wxSize(1, 1);
}

wxGridCellRenderer* GridCellRendererReportSelection::Clone() const
{
    // Built through the constructor, so a new setting has to be passed here too or clones lose it.
    return new GridCellRendererReportSelection(FItemHeight, FVerticalSpace, FHorizontalSpace, FPrefix);
}
