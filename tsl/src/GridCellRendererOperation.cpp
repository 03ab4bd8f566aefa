/*
 * Draws one operation as a grid cell: an icon on the left, a header, and below it a progress bar
 * while the operation runs or its status text otherwise. The cell's value is the operation's
 * identifier, looked up anew at each drawing. rowHeight and Draw get their texts from texts and
 * break them through layout, so the height reserved for a row suits what is drawn in it. Draw
 * paints into a bitmap first and copies it to the grid in one go. Colours, fonts and translations
 * come from the TSLController instance.
 */
#include "tsl/src/GridCellRendererOperation.h"

#include "application/src/OEM/Group.h"
#include "application/src/OEM/Value.h"
#include "application/src/VariableSet.h"
#include "foundation/src/Utils/UTFConversion.h"
#include "gui/src/MessageWindow.h"
#include "gui/wxutils/src/OEMLook.h"
#include "tsl/src/GridFocusMark.h"
#include "tsl/src/Operation/Operation.h"
#include "tsl/src/Operation/OperationManager.h"
#include "tsl/src/TSLController.h"
#include "tsl/src/TSLDevice.h"
#include "tsl/src/TSLLogicalDevice.h"
#include "tsl/src/TSLPhysicalDevice.h"

#include <wx/dcmemory.h>
#include <wx/tokenzr.h>

#include <algorithm>

using namespace TSL;

namespace {

const std::string IconPath = "UI/Graphics/OperationIcons/";

// Narrower than this, a cell is one the toolkit is still laying out: breaking its text there
// would make rows as tall as the text is long.
constexpr int LeastWrapWidth = 40;

// The kinds that only read their device, the backup among them.
bool readsOnly(EOperationKind kind)
{
    switch (kind) {
    case okDiagnosticSequentialRead:
    case okDiagnosticRandomRead:
    case okDiagnosticButterflyRead:
    case okBenchmarkSequentialRead:
    case okBenchmarkRandomRead:
    case okBenchmarkButterflyRead:
    case okRepairBackup:
        return true;
    // A kind not listed above counts as writing, so a new reading kind has to be added to the
    // list.
    default:
        return false;
    }
}

// The category picture wins over the kind's own; none when neither is there.
wxBitmap operationIcon(const OEM::Group& oem, EOperationKind kind)
{
    wxBitmap picture;
    const std::string kindPath = IconPath + operationKindName(kind);
    if (oem.hasValue(kindPath))
        picture = WXUtils::bitmapFromOEM(oem.value(kindPath));
    // The suffix splits a category in two: okRepairBackup gets the "Read" picture of its category,
    // a kind that writes gets the "Write" one.
    const std::string categoryPath
        = IconPath + operationCategoryName(kind) + (readsOnly(kind) ? "Read" : "Write");
    if (oem.hasValue(categoryPath))
        picture = WXUtils::bitmapFromOEM(oem.value(categoryPath));
    return picture;
}

} // namespace

void GridCellRendererOperation::texts(
    const Operation& operation, wxString& header, wxString& status, float& overall)
{
    // Without a controller the outputs stay as they came, so callers set overall beforehand.
    TSLController* controller = TSLController::instance;
    if (!controller)
        return;
    TSLDevice* device = controller->findPhysicalDevice(operation.getDeviceIdentifier());
    if (!device)
        device = controller->findLogicalDevice(operation.getDeviceIdentifier());
    Translation::VariableSet variables;
    operation.describe(variables);
    const OperationStatus current = operation.getStatus();
    current.exportVariables(variables);
    // The pass count divides once, here: the status counts the current pass only.
    overall = operation.getOverallProgress(current);
    // Has to follow exportVariables, so that the overall percentage is the one that stands. The
    // 0.1 makes up for float error before the cut to a whole number: 0.29f times 100 is 28.9999992
    // and would show 28. 0.995 still shows 99.
    variables.replaceInt("OperationStatusProgressPercent", int32_t(double(overall) * 100 + 0.1));
    // A device gone from the list is named as it was when it was queued.
    const bool named = operation.exportDeviceVariables(device, variables);
    const auto text = [&](const char* id) {
        return wxString::FromUTF8(Utils::toUTF8(controller->translate(id, variables)));
    };
    header = text(named ? "OperationList.Header" : "OperationList.HeaderNoDevice");
    status = text(named ? "OperationList.Status" : "OperationList.StatusNoDevice");
}

int GridCellRendererOperation::doneWidth(int width, float progress)
{
    // Rounds down to whole pixels: 301 at 0.5 gives 150. Progress is expected between 0 and 1.
    return static_cast<int>(static_cast<float>(width) * progress);
}

// Measures with the font now selected in dc, so the caller sets the font first.
wxString GridCellRendererOperation::wrapped(wxDC& dc, const wxString& text, int width)
{
    if (width < LeastWrapWidth)
        return text;
    return MessageWindow::wrapped(
        text, width, [&dc](const wxString& line) { return dc.GetTextExtent(line).x; });
}

int GridCellRendererOperation::drawLines(wxDC& dc, const wxString& text, int x, int y)
{
    int height = 0;
    // The '\0' turns off wxSplit's escape character, so a backslash in a text is kept and does not
    // join two lines.
    for (const wxString& line : wxSplit(text, '\n', '\0')) {
        dc.DrawText(line, x, y + height);
        height += dc.GetTextExtent(line.empty() ? wxString("W") : line).y;
    }
    return height;
}

// Has to split and measure just as drawLines does, or rows would not be as tall as their text.
int GridCellRendererOperation::linesHeight(wxDC& dc, const wxString& text)
{
    int height = 0;
    for (const wxString& line : wxSplit(text, '\n', '\0'))
        height += dc.GetTextExtent(line.empty() ? wxString("W") : line).y;
    return height;
}

GridCellRendererOperation::Layout GridCellRendererOperation::layout(
    wxDC& dc, Layout texts, int width, const std::string& style) const
{
    // The font stays selected in dc afterwards; Draw relies on that when it draws the lines.
    if (TSLController* controller = TSLController::instance)
        dc.SetFont(controller->getFont(style));
    // Leaves out the icon column with a space on both sides, and a space at the right edge. With
    // an icon width of 48, a space of 4 and a cell of 400, the text starts at 56 and has 340
    // pixels.
    const int textWidth = width - (FIconWidth + 2 * FHorizontalSpace) - FHorizontalSpace;
    texts.FHeader = wrapped(dc, texts.FHeader, textWidth);
    texts.FStatus = wrapped(dc, texts.FStatus, textWidth);
    // The bar keeps its height under a longer header.
    const int line = dc.GetTextExtent("W").y;
    // Counts only what goes beyond one line each. With lines of 16 pixels, a header of three lines
    // adds 32 and a status of two adds 16, 48 in all; a running operation shows no status, so it
    // adds 32.
    texts.FExtra = std::max(0, linesHeight(dc, texts.FHeader) - line)
        + (texts.FRunning ? 0 : std::max(0, linesHeight(dc, texts.FStatus) - line));
    return texts;
}

int GridCellRendererOperation::rowHeight(wxDC& dc, const Operation& operation, int width) const
{
    Layout texts;
    float overall = 0;
    GridCellRendererOperation::texts(operation, texts.FHeader, texts.FStatus, overall);
    texts.FRunning = operation.getStatus().FState == osRunning;
    int extra = 0;
    // The two styles may have different fonts. The larger need is taken, so that selecting a row
    // does not change its height.
    for (const char* style : { "OperationList", "OperationListSelection" })
        extra = std::max(extra, layout(dc, texts, width, style).FExtra);
    return FItemHeight + extra;
}

void GridCellRendererOperation::Draw(
    wxGrid& grid, wxGridCellAttr&, wxDC& dc, const wxRect& rect, int row, int col, bool isSelected)
{
    TSLController* controller = TSLController::instance;
    // A bitmap needs a width and height above zero.
    if (!controller || rect.width <= 0 || rect.height <= 0)
        return;
    wxBitmap buffer(rect.width, rect.height, dc.GetDepth() > 0 ? dc.GetDepth() : -1);
    wxMemoryDC memory(buffer);
    const std::string style = isSelected ? "OperationListSelection" : "OperationList";
    memory.SetBrush(wxBrush(controller->getBackgroundColor(style), wxBRUSHSTYLE_SOLID));
    memory.SetPen(*wxTRANSPARENT_PEN);
    memory.DrawRectangle(0, 0, rect.width, rect.height);

    const std::string id = grid.GetCellValue(row, col).utf8_string();
    const Operation* operation = id.empty() ? nullptr : controller->getOperationManager().findOperation(id);
    if (!operation)
        return;

    const wxBitmap icon = operationIcon(controller->getOEM(), operation->getKind());
    if (icon.IsOk()) {
        // Centred in FItemHeight, not in the cell's height, so the icon stays beside the first
        // lines when the row grows. An icon two or more pixels too large gets a negative offset
        // and is left out.
        const int x = (FIconWidth - icon.GetWidth()) / 2;
        const int y = (FItemHeight - icon.GetHeight()) / 2;
        if (x >= 0 && y >= 0)
            memory.DrawBitmap(icon, x, y, true);
    }

    Layout texts;
    float overall = 0;
    GridCellRendererOperation::texts(*operation, texts.FHeader, texts.FStatus, overall);
    texts.FRunning = operation->getStatus().FState == osRunning;
    // A long device name or reason takes more lines, never runs past the row's edge.
    const Layout shown = layout(memory, texts, rect.width, style);
    memory.SetTextBackground(controller->getBackgroundColor(style));
    memory.SetTextForeground(controller->getTextColor(style));
    const int x = FIconWidth + 2 * FHorizontalSpace;
    // The bar or status starts below the header as wrapped, so it moves down with each further
    // header line.
    const int y2 = FVerticalSpace + drawLines(memory, shown.FHeader, x, FVerticalSpace) + FVerticalSpace;

    if (shown.FRunning) {
        const int w = rect.width - x - FHorizontalSpace;
        const int h = rect.height - FVerticalSpace - y2;
        memory.SetBrush(wxBrush(controller->getBackgroundColor("ProgressBarLeft"), wxBRUSHSTYLE_SOLID));
        memory.SetPen(wxPen(controller->getBorderColor("ProgressBarLeft"), 1, wxPENSTYLE_SOLID));
        memory.DrawRectangle(x, y2, w, h);
        // The whole bar is filled in the "Left" colour, then the part still to do is covered in
        // the "Right" one. With 200 pixels at 0.25, the cover starts at 50 and is 150 wide; it is
        // two pixels lower than the bar, which keeps the top and bottom border visible.
        const int done = doneWidth(w, overall);
        memory.SetBrush(wxBrush(controller->getBackgroundColor("ProgressBarRight"), wxBRUSHSTYLE_SOLID));
        memory.SetPen(*wxTRANSPARENT_PEN);
        memory.DrawRectangle(x + done, y2 + 1, w - done, h - 2);
    } else {
        drawLines(memory, shown.FStatus, x, y2);
    }
    // Drawn last, so that neither text nor bar covers the frame.
    if (isSelected && GridFocusMark::hasKeyboard(grid))
        GridFocusMark::drawFrame(memory, wxRect(rect.GetSize()), controller->getTextColor(style));
    // The bitmap has to be released from the memory DC before another DC may draw it.
    memory.SelectObject(wxNullBitmap);
    dc.DrawBitmap(buffer, rect.x, rect.y, false);
}

wxSize GridCellRendererOperation::GetBestSize(wxGrid&, wxGridCellAttr&, wxDC&, int, int)
{
    // A token size: the height a row needs depends on the column's width and comes from rowHeight.
    return wxSize(1, 1);
}

wxGridCellRenderer* GridCellRendererOperation::Clone() const
{
    // A new renderer starts with its own default measures, so each is copied; a measure added to
    // the class has to be copied here too.
    auto* clone = new GridCellRendererOperation();
    clone->FItemHeight = FItemHeight;
    clone->FIconWidth = FIconWidth;
    clone->FVerticalSpace = FVerticalSpace;
    clone->FHorizontalSpace = FHorizontalSpace;
    return clone;
}
