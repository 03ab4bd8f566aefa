/*
 * Paints a recorder row in layers: background band, then icon, then text. Draw looks everything up
 * again through the controller at each paint, so the renderer holds only layout numbers and the
 * text prefix. styleName picks the look for the colours and font, and lineTop places each line
 * once all of them have been measured.
 */
#include "gui/src/GridCellRendererRecorder.h"

#include "application/src/OEM/Group.h"
#include "application/src/VariableSet.h"
#include "gui/src/KNController.h"
#include "gui/src/RecorderInfo.h"
#include "gui/wxutils/src/OEMLook.h"

#include <wx/brush.h>
#include <wx/dc.h>
#include <wx/pen.h>

#include <algorithm>
#include <vector>

std::string GridCellRendererRecorder::styleName(bool selected, bool gridEnabled)
{
    std::string style = selected ? "RecorderListSelection" : "RecorderList";
    if (!gridEnabled)
        style += "Disabled";
    return style;
}

int GridCellRendererRecorder::lineTop(
    int index, int lineCount, int itemHeight, int verticalTextBorder, int textHeight)
{
    // Also catches a single line, which would otherwise divide by lineCount - 1 = 0 below.
    if (index == 0)
        return verticalTextBorder;
    if (index == lineCount - 1)
        return itemHeight - verticalTextBorder - textHeight;
    // Single precision, as the rows were always laid out; the gap may be fractional.
    const float gap
        = float(itemHeight - 2 * verticalTextBorder - lineCount * textHeight) / float(lineCount - 1);
    return int((float(textHeight) + gap) * float(index) + float(verticalTextBorder));
}

void GridCellRendererRecorder::Draw(
    wxGrid& grid, wxGridCellAttr&, wxDC& dc, const wxRect& rect, int row, int col, bool isSelected)
{
    KNController* controller = KNController::instance;
    if (!controller)
        return;
    const std::string id = grid.GetCellValue(row, col).utf8_string();
    const std::string style = styleName(isSelected, grid.IsEnabled());
    const wxColour background = controller->getBackgroundColor(style);
    dc.SetBrush(wxBrush(background, wxBRUSHSTYLE_SOLID));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(rect);

    // Looked up after the band is painted, so an id without a recorder leaves a plain row in the
    // right colour.
    const RecorderInfo* recorder = controller->findRecorder(id);
    if (!recorder)
        return;
    const wxBitmap icon = WXUtils::bitmapFromOEM(controller->getOEM().value("UI/Config/RecorderList/CDIcon"));
    if (icon.IsOk()) {
        const int x = (FIconWidth - icon.GetWidth()) / 2;
        const int y = (FItemHeight - icon.GetHeight()) / 2;
        // A negative offset means the icon is larger than its space; it is left out so that it
        // does not spill over neighbouring cells.
        if (x >= 0 && y >= 0)
            dc.DrawBitmap(icon, rect.x + x, rect.y + y, false);
    }
    dc.SetFont(controller->getFont(style));
    dc.SetTextBackground(background);
    dc.SetTextForeground(controller->getTextColor(style));

    std::vector<wxString> lines;
    // The spacing depends on the tallest line, so every line is translated and measured before the
    // first is drawn.
    int tallest = 0;
    for (int n = 1; n <= FLineCount; ++n) {
        // A copy: translating may add to the set.
        Translation::VariableSet variables = recorder->variables();
        lines.push_back(controller->text(FTextPrefix + "RecorderLine" + std::to_string(n), variables));
        tallest = std::max(tallest, dc.GetTextExtent(lines.back()).GetHeight());
    }
    const int x = rect.x + FHorizontalTextBorder + FIconWidth;
    for (int i = 0; i < int(lines.size()); ++i)
        dc.DrawText(
            lines[size_t(i)], x, rect.y + lineTop(i, FLineCount, FItemHeight, FVerticalTextBorder, tallest));
}

wxSize GridCellRendererRecorder::GetBestSize(wxGrid&, wxGridCellAttr&, wxDC&, int, int)
{
    return wxSize(1, 1);
}

wxGridCellRenderer* GridCellRendererRecorder::Clone() const { return new GridCellRendererRecorder(); }
