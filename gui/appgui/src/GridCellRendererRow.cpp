#include "gui/appgui/src/GridCellRendererRow.h"

#include "application/src/OEM/Group.h"
#include "application/src/OEM/Value.h"
#include "foundation/src/Utils/UTFConversion.h"
#include "gui/appgui/src/GUIController.h"

#include <wx/dc.h>

#include <algorithm>

using namespace Application;

namespace {

// Inside the grid's own 2-pixel frame of the row with the keys.
constexpr int FocusFrameInset = 4;
constexpr int FocusFrameWidth = 2;

int oemInt(const OEM::Group& group, const char* name)
{
    if (!group.hasValue(name))
        return -1;
    const OEM::Variant& content = group.value(name).content();
    return content.type() == OEM::vtInt32 ? content.asInt() : -1;
}

} // namespace

void GridCellRendererRow::configure(const OEM::Group& group, const std::string& prefix)
{
    FItemHeight = oemInt(group, "ItemHeight");
    FIconWidth = oemInt(group, "IconWidth");
    FLineCount = oemInt(group, "LineCount");
    FVerticalTextBorder = oemInt(group, "VerticalTextBorder");
    FHorizontalTextBorder = oemInt(group, "HorizontalTextBorder");
    FTextPrefix = prefix;
}

std::vector<int> GridCellRendererRow::lineTops(
    int itemHeight, int lineCount, int verticalBorder, int textHeight)
{
    std::vector<int> tops;
    for (int i = 0; i < lineCount; ++i) {
        if (i == 0)
            tops.push_back(verticalBorder);
        else if (i == lineCount - 1)
            tops.push_back(itemHeight - textHeight - verticalBorder);
        else {
            // The gap between the lines in single precision, as the lists have always been
            // laid out; the gap's dividend is whole pixels.
            const int rest = itemHeight - 2 * verticalBorder - lineCount * textHeight;
            const float step = float(textHeight) + float(rest) / float(lineCount - 1);
            tops.push_back(int(step * float(i) + float(verticalBorder)));
        }
    }
    return tops;
}

bool GridCellRendererRow::iconOffset(int iconWidth, int itemHeight, const wxSize& bitmap, wxPoint& offset)
{
    offset = wxPoint((iconWidth - bitmap.GetWidth()) / 2, (itemHeight - bitmap.GetHeight()) / 2);
    // The halved difference alone lets a picture one pixel too large through (-1 / 2 is 0),
    // which would then run into the text.
    return offset.x >= 0 && offset.y >= 0 && bitmap.GetWidth() <= iconWidth
        && bitmap.GetHeight() <= itemHeight;
}

void GridCellRendererRow::Draw(
    wxGrid& grid, wxGridCellAttr&, wxDC& dc, const wxRect& rect, int row, int col, bool isSelected)
{
    GUIController* controller = GUIController::instance;
    if (!controller)
        return;
    const std::string key = grid.GetCellValue(row, col).utf8_string();
    const std::string style = styleName(grid, isSelected);
    const wxColour background = controller->getBackgroundColor(style);
    dc.SetBrush(wxBrush(background, wxBRUSHSTYLE_SOLID));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(rect);

    Row content;
    if (!describeRow(key, content))
        return;
    wxPoint offset;
    if (content.FIcon.IsOk() && iconOffset(FIconWidth, FItemHeight, content.FIcon.GetSize(), offset))
        dc.DrawBitmap(content.FIcon, rect.x + offset.x, rect.y + offset.y, false);

    const std::vector<wxString> lines = texts(content);
    dc.SetFont(controller->getFont(style));
    dc.SetTextBackground(background);
    wxColour text = controller->getTextColor(style);
    if (content.FGreyed) // halfway to the background: still readable, plainly not like the others
        text = wxColour((text.Red() + background.Red()) / 2, (text.Green() + background.Green()) / 2,
            (text.Blue() + background.Blue()) / 2);
    dc.SetTextForeground(text);
    int height = 0;
    for (const wxString& line : lines)
        height = std::max(height, dc.GetTextExtent(line).GetHeight());
    const std::vector<int> tops = lineTops(FItemHeight, FLineCount, FVerticalTextBorder, height);
    for (size_t i = 0; i < lines.size(); ++i)
        dc.DrawText(lines[i], rect.x + FIconWidth + FHorizontalTextBorder, rect.y + tops[i]);

    // The grid frames the row the keys act on in the selection's colours, which vanish on the
    // chosen row's own background: a dotted frame in its text colour shows the keyboard there.
    const wxWindow* focused = wxWindow::FindFocus();
    if (isSelected && focused && (focused == &grid || focused == grid.GetGridWindow())) {
        dc.SetPen(wxPen(text, FocusFrameWidth, wxPENSTYLE_DOT));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(wxRect(rect).Deflate(FocusFrameInset));
    }
}

std::vector<wxString> GridCellRendererRow::texts(const Row& content) const
{
    std::vector<wxString> lines;
    GUIController* controller = GUIController::instance;
    if (!controller)
        return lines;
    for (int i = 1; i <= FLineCount; ++i) {
        const std::string id = FTextPrefix + content.FLineName + std::to_string(i);
        lines.push_back(wxString::FromUTF8(Utils::toUTF8(controller->translate(id, content.FVariables))));
    }
    return lines;
}

std::vector<wxString> GridCellRendererRow::rowTexts(const std::string& key) const
{
    Row content;
    if (!describeRow(key, content))
        return {};
    return texts(content);
}

wxSize GridCellRendererRow::GetBestSize(wxGrid&, wxGridCellAttr&, wxDC&, int, int) { return wxSize(1, 1); }
