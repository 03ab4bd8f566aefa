#include "gui/src/WindowTreeDump.h"

#include "gui/appgui/src/GridCellRendererRow.h"

#include "gui/wxutils/src/TransparentText.h"

#include <wx/checkbox.h>
#include <wx/grid.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <wx/dcclient.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace {

std::string escaped(const wxString& text)
{
    std::string result;
    for (const char c : text.utf8_string()) {
        if (c == '\n')
            result += "\\n";
        else if (c == '\t')
            result += "\\t";
        else if (c == '\\')
            result += "\\\\";
        else
            result += c;
    }
    return result;
}

// The least size that shows the window's text whole: the wrapped text block at the window's
// width, never narrower than its longest word; "-" for windows that show no text of their own.
std::string neededSize(wxWindow* window, const wxRect& rect)
{
    wxSize need;
    if (auto* text = dynamic_cast<WXUtils::TransparentText*>(window)) {
        if (text->GetLabel().empty())
            return "0x0";
        need = text->textBlockSize(rect.width);
        wxClientDC dc(window);
        dc.SetFont(window->GetFont());
        wxString word;
        const wxString label = text->GetLabel() + " ";
        for (const wxUniChar c : label) {
            if (c == ' ' || c == '\n') {
                if (!word.empty())
                    need.x = std::max(need.x, dc.GetTextExtent(word).x);
                word.clear();
            } else {
                word += c;
            }
        }
    } else if (dynamic_cast<wxStaticText*>(window) || dynamic_cast<wxCheckBox*>(window)
        || dynamic_cast<wxRadioButton*>(window)) {
        need = window->GetBestSize();
    } else {
        return "-";
    }
    return std::to_string(need.x) + "x" + std::to_string(need.y);
}

// The columns of a list row whose text is wider than the column shows (indexes joined by ","),
// "-" when every text is whole.
std::string cutColumns(wxListCtrl* list, long row)
{
    // What the list leaves around a cell's text on either side.
    constexpr int Padding = 4;
    std::string cut;
    for (int column = 0; column < list->GetColumnCount(); ++column) {
        const wxString text = list->GetItemText(row, column);
        if (!text.empty() && list->GetTextExtent(text).x + 2 * Padding > list->GetColumnWidth(column))
            cut += (cut.empty() ? "" : ",") + std::to_string(column);
    }
    return cut.empty() ? "-" : cut;
}

// The rows of a list that draws its rows itself: which row holds what, and where to click it.
void writeRows(std::ostream& out, wxGrid* grid, int depth)
{
    wxWindow* area = grid->GetGridWindow();
    if (!area || grid->GetNumberCols() < 1)
        return;
    const wxRect visible(area->GetClientSize());
    for (int row = 0; row < grid->GetNumberRows(); ++row) {
        wxRect cell = grid->CellToRect(row, 0);
        cell.SetPosition(grid->CalcScrolledPosition(cell.GetPosition()));
        const bool inView = visible.Contains(cell);
        cell.SetPosition(area->ClientToScreen(cell.GetPosition()));
        // The key, then the lines the row shows, as a list's columns are written.
        wxString texts = grid->GetCellValue(row, 0);
        wxGridCellRenderer* renderer = grid->GetCellRenderer(row, 0);
        if (auto* lines = dynamic_cast<Application::GridCellRendererRow*>(renderer))
            for (const wxString& line : lines->rowTexts(texts.utf8_string()))
                texts += "\t" + line;
        if (renderer)
            renderer->DecRef();
        out << depth << "\tGridRow\t" << grid->GetId() << "\trow" << row << '\t' << escaped(texts) << '\t'
            << cell.x << '\t' << cell.y << '\t' << cell.width << '\t' << cell.height << '\t'
            << (grid->IsInSelection(row, 0) ? 1 : 0) << '\t' << (inView ? 1 : 0) << "\t-\t0\n";
    }
}

void writeRows(std::ostream& out, wxListCtrl* list, int depth)
{
    if (!list->InReportView())
        return;
    const wxRect visible(list->GetClientSize());
    for (long row = 0; row < list->GetItemCount(); ++row) {
        wxString texts;
        for (int column = 0; column < list->GetColumnCount(); ++column)
            texts += (column ? "\t" : "") + list->GetItemText(row, column);
        wxRect item;
        list->GetItemRect(row, item);
        const bool inView = visible.Contains(item);
        item.SetPosition(list->ClientToScreen(item.GetPosition()));
        const bool selected = list->GetItemState(row, wxLIST_STATE_SELECTED) != 0;
        out << depth << "\tListRow\t" << list->GetId() << "\trow" << row << '\t' << escaped(texts) << '\t'
            << item.x << '\t' << item.y << '\t' << item.width << '\t' << item.height << '\t'
            << (selected ? 1 : 0) << '\t' << (inView ? 1 : 0) << '\t' << cutColumns(list, row) << "\t0\n";
    }
}

/// Whether the window lies wholly in view of every scrolled panel around it: one scrolled
/// out of view is shown but not on the screen, where no click reaches it.
bool inScrolledView(wxWindow* window, const wxRect& rect)
{
    for (wxWindow* parent = window->GetParent(); parent && !parent->IsTopLevel();
         parent = parent->GetParent())
        if (dynamic_cast<wxScrolledWindow*>(parent)
            && !wxRect(parent->ClientToScreen(wxPoint(0, 0)), parent->GetClientSize()).Contains(rect))
            return false;
    return true;
}

void writeWindow(std::ostream& out, wxWindow* window, int depth)
{
    if (!window->IsShown())
        return;
    const wxRect rect = window->GetScreenRect();
    wxString label = window->GetLabel();
    if (auto* text = dynamic_cast<wxTextCtrl*>(window))
        label = text->GetValue();
    out << depth << '\t' << wxString(window->GetClassInfo()->GetClassName()).utf8_string() << '\t'
        << window->GetId() << '\t' << escaped(window->GetName()) << '\t' << escaped(label) << '\t' << rect.x
        << '\t' << rect.y << '\t' << rect.width << '\t' << rect.height << '\t'
        << (window->IsEnabled() ? 1 : 0) << '\t'
        << (window->IsShownOnScreen() && inScrolledView(window, rect) ? 1 : 0) << '\t'
        << neededSize(window, rect) << '\t' << (window == wxWindow::FindFocus() ? 1 : 0) << '\n';
    if (auto* grid = dynamic_cast<wxGrid*>(window))
        writeRows(out, grid, depth + 1);
    else if (auto* list = dynamic_cast<wxListCtrl*>(window))
        writeRows(out, list, depth + 1);
    // Dialogs and frames owned by this window have lines of their own, at depth 0.
    for (wxWindow* child : window->GetChildren())
        if (!child->IsTopLevel())
            writeWindow(out, child, depth + 1);
}

} // namespace

bool WindowTreeDump::write(const std::string& path)
{
    static unsigned count = 0;
    std::ostringstream out;
    out << "dump " << ++count << '\n';
    for (wxWindow* top : wxTopLevelWindows)
        writeWindow(out, top, 0);
    const std::string temporary = path + ".new";
    {
        std::ofstream file(temporary, std::ios::trunc);
        file << out.str();
        if (!file.flush())
            return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    return !error;
}
