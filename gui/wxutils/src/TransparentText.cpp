/*
 * Draws a label over its parent's background, with its own word wrapping. The static layoutLines
 * splits the text from given character widths; the member overload measures those widths, and both
 * textBlockSize and drawText go through it, so measured and painted lines break alike at the same
 * width. Changes to the label, font or wrapping end in resizeToBest. In height-for-width mode the
 * layout dictates the width and fitHeight turns it into a minimum height, with FFittedWidth
 * recording the width already handled.
 */
#include "gui/wxutils/src/TransparentText.h"

#include "gui/wxutils/linux/src/GTKLook.h"

#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/stattext.h>

#include <algorithm>

// Registered under the qualified name, which is what class factories and styles look up.
wxIMPLEMENT_DYNAMIC_CLASS(WXUtils::TransparentText, wxWindow);

namespace WXUtils {

wxBEGIN_EVENT_TABLE(TransparentText, wxWindow)
    EVT_ERASE_BACKGROUND(TransparentText::OnEraseBackground)
    EVT_PAINT(TransparentText::OnPaint)
    EVT_SIZE(TransparentText::OnSize)
wxEND_EVENT_TABLE()

namespace {
    // The layout width of the best size: no wrapping but at line feeds.
    constexpr int UnboundedWidth = 99999;
} // namespace

// GTK sends the erase event, which shows the parent's background, only to windows of this
// background style; set before the window exists.
TransparentText::TransparentText() : FBackground(this) { SetBackgroundStyle(wxBG_STYLE_ERASE); }

TransparentText::TransparentText(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& position,
    const wxSize& size, long style, const wxString& name)
    : FBackground(this)
{
    SetBackgroundStyle(wxBG_STYLE_ERASE);
    Create(parent, id, label, position, size, style, name);
}

bool TransparentText::Create(wxWindow* parent, wxWindowID, const wxString& label, const wxPoint&, const wxSize& size,
    long style, const wxString& name)
{
    // Creation switches both options on, so other settings have to be made after it.
    FWordWrap = true;
    FVerticalCenter = true;
    if (!wxWindow::Create(parent, wxID_STATIC, wxDefaultPosition, size, style, name))
        return false;
    // Comes after the window is created because a new label resizes and repaints it.
    SetLabel(label);
    return true;
}

bool TransparentText::isBreakChar(wxUniChar c)
{
    switch (c.GetValue()) {
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '(':
    case ')':
    case ',':
    case '-':
    case '.':
    case '/':
    case ':':
    case ';':
    case '\\':
        return true;
    default:
        return false;
    }
}

// Adds up character widths until a line overflows, then cuts at the last remembered break. With a
// width of 100 and 10 per character, "hello big world" overflows at the "w" (110) and gives "hello
// big " and "world"; the space stays on the first line.
std::vector<wxString> TransparentText::layoutLines(const wxString& label, const std::vector<int>& charWidths, int width,
    bool wordWrap)
{
    std::vector<wxString> lines;
    const size_t length = label.length();
    // Without wrapping the label is a single entry, line feeds included, and the widths are not
    // consulted.
    if (!wordWrap) {
        if (length > 0)
            lines.push_back(label);
        return lines;
    }
    // Very narrow widths are treated as 20.
    const int64_t limit = std::max(width, 20);
    size_t i = 0;
    size_t start = 0;
    int64_t total = 0;
    size_t breakAt = 0; // 0: no break position on this line yet
    while (i < length) {
        const wxUniChar c = label[i];
        // The line feed itself is dropped. Two in a row give an empty line, while one at the very
        // end adds none.
        if (c == '\n') {
            lines.push_back(label.substr(start, i - start));
            ++i;
            start = i;
            total = 0;
            breakAt = 0;
            continue;
        }
        total += i < charWidths.size() ? charWidths[i] : 0;
        // The test against start puts at least one character on each line. Without it, a character
        // wider than the limit would produce empty lines forever, since i would never move on.
        if (total > limit && i != start) {
            // A break character that overflows begins the next line; otherwise the line ends
            // at the last break taken, or at the overflowing character.
            if (isBreakChar(c) || breakAt == 0)
                breakAt = i;
            lines.push_back(label.substr(start, breakAt - start));
            // Goes back to the break, so the characters carried over to the next line are measured
            // again from zero.
            i = breakAt;
            start = breakAt;
            total = 0;
            breakAt = 0;
        } else {
            // A break is remembered only past half the limit. At a limit of 100 and 10 per
            // character, a space after three letters (40) is ignored, and a long word behind it is
            // split at the edge instead of leaving a mostly empty line.
            if (isBreakChar(c) && double(total) > double(limit) * 0.5)
                breakAt = i + 1;
            ++i;
        }
    }
    if (i > start)
        lines.push_back(label.substr(start, i - start));
    return lines;
}

wxFont TransparentText::layoutFont() const
{
    const wxFont font = GetFont();
    return font.IsOk() ? font : wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
}

std::vector<wxString> TransparentText::layoutLines(wxDC& dc, int width) const
{
    // The font stays selected in dc after the call, and textBlockSize relies on that when it
    // measures the finished lines.
    dc.SetFont(layoutFont());
    std::vector<int> widths;
    if (FWordWrap && !FLabel.empty()) {
        // One measurement of the whole label; the cumulative extents become per-character widths.
        wxArrayInt extents;
        dc.GetPartialTextExtents(FLabel, extents);
        widths.reserve(extents.size());
        // Cumulative extents of 7, 12 and 20 become widths of 7, 5 and 8.
        int previous = 0;
        for (const int extent : extents) {
            widths.push_back(extent - previous);
            previous = extent;
        }
    }
    return layoutLines(FLabel, widths, width, FWordWrap);
}

wxSize TransparentText::textBlockSize(int width) const
{
    // The device context wants a non-const window, although measuring does not change this one.
    wxClientDC dc(const_cast<TransparentText*>(this));
    const std::vector<wxString> lines = layoutLines(dc, width);
    if (lines.empty())
        return wxSize(0, 0);
    int widest = 0;
    int tallest = 0;
    for (const wxString& line : lines) {
        const wxSize extent = dc.GetTextExtent(line);
        widest = std::max(widest, extent.x);
        tallest = std::max(tallest, extent.y);
    }
    // Every line takes the height of the tallest plus 1, the same step as in drawText: three lines
    // with a tallest of 15 need 48.
    return wxSize(widest, int(lines.size()) * (tallest + 1));
}

wxSize TransparentText::DoGetBestSize() const
{
    const wxSize best = textBlockSize(UnboundedWidth);
    CacheBestSize(best);
    return best;
}

// The block is as wide as its widest line, so the window can end up narrower than the width asked
// for.
void TransparentText::fitToWidth(int width)
{
    const wxSize block = textBlockSize(width);
    CacheBestSize(block);
    SetMinSize(block);
    SetSize(wxRect(GetPosition(), block));
    SetMinSize(block);
    // Resizing drops the cached best size here; the fitted block stays the best size.
    CacheBestSize(block);
}

void TransparentText::resizeToBest()
{
    if (!HasFlag(wxST_NO_AUTORESIZE)) {
        // The cached size must go first, or the automatic sizing would reuse the measurements of
        // the old text or font.
        InvalidateBestSize();
        SetSize(-1, -1, -1, -1, wxSIZE_AUTO_WIDTH | wxSIZE_AUTO_HEIGHT);
    }
    if (FHeightForWidth) {
        // Forgetting the fitted width makes fitHeight measure again even though the width is the
        // same.
        FFittedWidth = -1;
        CallAfter([this] { fitHeight(); });
    }
    Refresh(true);
}

// Switching the mode off leaves the last minimum size in place.
void TransparentText::setHeightForWidth(bool heightForWidth)
{
    FHeightForWidth = heightForWidth;
    FFittedWidth = -1;
    if (heightForWidth)
        fitHeight();
}

void TransparentText::OnSize(wxSizeEvent& event)
{
    event.Skip();
    // Deferred because fitHeight lays out the parent, which may resize this window again while its
    // size event is still being handled. Comparing widths ends the cycle: a change of height alone
    // schedules nothing.
    if (FHeightForWidth && event.GetSize().GetWidth() != FFittedWidth)
        CallAfter([this] { fitHeight(); });
}

void TransparentText::fitHeight()
{
    const int width = GetSize().GetWidth();
    // A window not laid out yet has a few pixels: wrapped to them, the text would be a tall column.
    if (width < 20 || width == FFittedWidth)
        return;
    // Recorded before the parent is laid out, so size events caused by that layout find this width
    // already handled.
    FFittedWidth = width;
    const int height = textBlockSize(width).GetHeight();
    // Skips a layout of the parent that would change nothing.
    if (GetMinSize() == wxSize(0, height))
        return;
    // The zero width lets the layout make the window narrower again later; only the height is
    // demanded.
    SetMinSize(wxSize(0, height));
    if (wxWindow* parent = GetParent())
        parent->Layout();
}

void TransparentText::SetLabel(const wxString& label)
{
    if (label == FLabel)
        return;
    FLabel = label;
    if (FNamed)
        Linux::setAccessibleName(*FNamed, label);
    resizeToBest();
}

// The window gets the present label at once and later ones through SetLabel, so the order of the
// two calls does not matter.
void TransparentText::nameWindow(wxWindow& window)
{
    FNamed = &window;
    Linux::setAccessibleName(window, FLabel);
}

bool TransparentText::SetFont(const wxFont& font)
{
    if (font == GetFont())
        return true;
    const bool changed = wxWindow::SetFont(font);
    resizeToBest();
    return changed;
}

void TransparentText::setWordWrap(bool wordWrap)
{
    if (wordWrap == FWordWrap)
        return;
    FWordWrap = wordWrap;
    resizeToBest();
}

void TransparentText::setVerticalCenter(bool verticalCenter)
{
    if (verticalCenter == FVerticalCenter)
        return;
    FVerticalCenter = verticalCenter;
    resizeToBest();
}

void TransparentText::drawText(wxDC& dc, const wxRect& rect)
{
    dc.SetFont(layoutFont());
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetTextBackground(GetBackgroundColour());
    wxColour text = GetForegroundColour();
    // A caption disabled with its picture button fades halfway to the background, as the
    // button's own disabled picture does; only its own state counts, not a window disabled
    // behind a modal dialog.
    if (!IsThisEnabled()) {
        // Averages each channel with the parent's colour, which is what lies behind the text: 0 on
        // 240 becomes 120.
        const wxColour back = GetParent() ? GetParent()->GetBackgroundColour() : GetBackgroundColour();
        text = wxColour((text.Red() + back.Red()) / 2, (text.Green() + back.Green()) / 2,
            (text.Blue() + back.Blue()) / 2);
    }
    dc.SetTextForeground(text);
    // Must precede the text, which it would otherwise cover. Unforced, it reuses the bitmap cached
    // by the erase handler as long as the rectangles match.
    FBackground.paint(dc, false);

    const int width = std::max(rect.width, 20);
    const std::vector<wxString> lines = layoutLines(dc, width);
    if (lines.empty())
        return;
    std::vector<wxSize> extents;
    extents.reserve(lines.size());
    int tallest = 0;
    for (const wxString& line : lines) {
        extents.push_back(dc.GetTextExtent(line));
        tallest = std::max(tallest, extents.back().y);
    }
    const int step = tallest + 1;
    int y = rect.y;
    // Three lines with a step of 16 in a height of 60 start 6 down. Text taller than the rectangle
    // gets a negative offset and sticks out at both ends.
    if (FVerticalCenter)
        y += (rect.height - step * int(lines.size())) / 2;
    for (size_t n = 0; n < lines.size(); ++n) {
        int x = 0;
        // Either centre flag centres the lines horizontally; vertical placement depends on
        // FVerticalCenter alone.
        if (HasFlag(wxALIGN_CENTRE_HORIZONTAL) || HasFlag(wxALIGN_CENTRE_VERTICAL))
            x = rect.x + (width - extents[n].x) / 2;
        else if (HasFlag(wxALIGN_RIGHT))
            x = rect.x + width - extents[n].x;
        dc.DrawText(lines[n], x, y);
        y += step;
    }
}

bool TransparentText::Enable(bool enable)
{
    // The base class returns false when the state does not change. A real change needs a repaint
    // because drawText picks its colour by it.
    if (!wxWindow::Enable(enable))
        return false;
    Refresh();
    return true;
}

void TransparentText::OnEraseBackground(wxEraseEvent& event)
{
    if (wxDC* dc = event.GetDC())
        FBackground.paint(*dc, true);
}

void TransparentText::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    drawText(dc, wxRect(GetClientAreaOrigin(), GetClientSize()));
}

} // namespace WXUtils
