// WXUtils::WXThumbnails.
#include "gui/wxutils/src/WXThumbnails.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "gui/wxutils/src/WXThumbnailsEventHandler.h"
#include "gui/wxutils/src/WXThumbnailsItem.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/scrolbar.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <stdexcept>

wxIMPLEMENT_CLASS(WXUtils::WXThumbnails, wxPanel);

namespace WXUtils {

wxDEFINE_EVENT(EVT_THUMBNAILS_BEGIN_EDITING, wxCommandEvent);

namespace {

    // The first picture of each set is the reference: without it the scroll button gets no
    // rectangle and the check box is not drawn, whatever other pictures are set.
    enum EButtonPicture { bpNormal, bpHover, bpPushing, bpDisabled };
    enum ECheckBoxPicture { cbNormalUnchecked, cbNormalChecked, cbHoverUnchecked, cbHoverChecked };

    constexpr int FocusFrameWidth = 2;

    // A steady clock does not follow changes of the system time, so a held scroll button cannot
    // make the row jump when the time is set.
    uint64_t steadyMicroseconds()
    {
        return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
                            .count());
    }

    // Positions are products of pitch and index, worked out in 64 bits and cut to the int range
    // here instead of wrapping around.
    int clampToInt(int64_t value) { return int(std::clamp<int64_t>(value, INT_MIN, INT_MAX)); }

} // namespace

WXThumbnails::WXThumbnails(wxWindow* parent)
    : FClock(steadyMicroseconds)
{
    // The metrics come before Create, whose size events may already reach OnSize through the event
    // table and need FPitch.
    updateMetrics();
    FDirty = true;
    // Everything is drawn from the back buffer: no erasing, which is what keeps it from flickering.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // When the window is refused the children are never made, which is why the other methods test
    // FScrollBar and FEditor.
    if (!Create(parent, WindowId, wxDefaultPosition, wxDefaultSize,
            wxBORDER_NONE | wxTAB_TRAVERSAL | wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE, "panel"))
        return;
    FTimer.Bind(wxEVT_TIMER, &WXThumbnails::OnTimer, this);
    FScrollBar = new wxScrollBar(
        this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSB_HORIZONTAL, wxDefaultValidator, "scrollBar");
    FEditor = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
        wxBORDER_NONE | wxWANTS_CHARS | wxTE_CENTRE, wxDefaultValidator, "text");
    FEditor->Bind(wxEVT_KILL_FOCUS, &WXThumbnails::OnEditorLostFocus, this);
    FEditor->Bind(wxEVT_KEY_DOWN, &WXThumbnails::OnEditorKeyDown, this);
    FEditor->Bind(wxEVT_TEXT, &WXThumbnails::OnEditorText, this);
    FEditor->Hide();
    SetCanFocus(true);
    FLook.FFont = GetFont();
    layoutScrollBar();
    updateScrollBar();
    Bind(EVT_THUMBNAILS_BEGIN_EDITING, &WXThumbnails::OnBeginEditing, this);
    Bind(wxEVT_SET_FOCUS, &WXThumbnails::OnFocus, this);
    Bind(wxEVT_KILL_FOCUS, &WXThumbnails::OnFocus, this);
}

WXThumbnails::~WXThumbnails()
{
    // The children outlive this part of the strip: none of their events may reach it now.
    if (FEditor) {
        FEditor->Unbind(wxEVT_KILL_FOCUS, &WXThumbnails::OnEditorLostFocus, this);
        FEditor->Unbind(wxEVT_KEY_DOWN, &WXThumbnails::OnEditorKeyDown, this);
        FEditor->Unbind(wxEVT_TEXT, &WXThumbnails::OnEditorText, this);
    }
    FTimer.Stop();
    // If the row was scrolled, clear still calls the event handler from here, with the items
    // already gone.
    clear();
}

// ---- items

WXThumbnailsItem* WXThumbnails::insertItem(int index, const wxString& label)
{
    // Any index is accepted: -5 inserts at the front, and 99 in a row of three appends.
    index = std::clamp(index, 0, getItemCount());
    // FItems holds plain pointers and owns the items; removeItem and clear delete them. An item's
    // FIndex must equal its position, so the items behind it are renumbered below.
    auto* item = new WXThumbnailsItem(this, index, label);
    FItems.insert(FItems.begin() + index, item);
    LOG_DEBUG(this) << "insertItem " << index << " DN '" << label.utf8_string() << "'";
    for (size_t i = size_t(index) + 1; i < FItems.size(); ++i)
        FItems[i]->FIndex = int(i);
    // An open edit stays with its item.
    if (FEditIndex >= index)
        ++FEditIndex;
    // The view moves first, so that a selection in view stays where it is on the screen.
    const bool beforeView = index < getFirstVisibleIndex();
    // The new item already counts in the greatest offset, so this move is not cut short. With a
    // pitch of 110 an offset of 330 becomes 440 and the same items stay in view.
    if (beforeView)
        scrollTo(clampToInt(int64_t(FScrollOffset) + FPitch));
    // The same item stays selected under its new number, and the event handler is told of that
    // number. Without a selection FSelection is -1 and the test fails.
    if (index <= FSelection)
        setSelection(FSelection + 1);
    if (!beforeView && index < getVisibleEnd())
        invalidate();
    updateScrollBar();
    // The editor is a child window and not part of the drawn buffer, so it has to be moved
    // separately.
    if (isEditing())
        placeEditor();
    return item;
}

WXThumbnailsItem* WXThumbnails::appendItem(const wxString& label)
{
    return insertItem(getItemCount(), label);
}

void WXThumbnails::removeItem(int index)
{
    // An index outside the row is ignored here, whereas getItem throws.
    if (index < 0 || index >= getItemCount())
        return;
    LOG_DEBUG(this) << "removeItem " << index;
    // An open edit stays with its item, and ends with it.
    if (index == FEditIndex)
        cancelEditing();
    else if (index < FEditIndex)
        --FEditIndex;
    // The pending edit is a plain pointer to the item and would dangle after the delete below;
    // OnBeginEditing takes null as a sign that the pressed item has gone.
    if (FItems[size_t(index)] == FPendingEdit)
        FPendingEdit = nullptr;
    delete FItems[size_t(index)];
    FItems.erase(FItems.begin() + index);
    for (size_t i = size_t(index); i < FItems.size(); ++i)
        FItems[i]->FIndex = int(i);
    const bool beforeView = index < getFirstVisibleIndex();
    if (beforeView)
        scrollTo(FScrollOffset - FPitch);
    // Removing the selected item leaves nothing selected; the neighbour does not take over.
    // Removing one before it lowers the number by one.
    if (index == FSelection)
        setSelection(-1);
    else if (index < FSelection)
        setSelection(FSelection - 1);
    if (!beforeView && index < getVisibleEnd())
        invalidate();
    // The last items gone from the view's end: the view moves back to the row's end.
    if (FScrollOffset > getMaxScrollOffset())
        scrollTo(FScrollOffset);
    updateScrollBar();
    if (isEditing())
        placeEditor();
}

WXThumbnailsItem* WXThumbnails::getItem(int index) const
{
    if (index < 0 || index >= getItemCount())
        throw std::out_of_range("WXThumbnails::getItem: no item " + std::to_string(index));
    return FItems[size_t(index)];
}

void WXThumbnails::clear()
{
    // The edit ends while its item still exists, and the items go before scrollTo, so that the
    // greatest offset is already that of an empty row.
    cancelEditing();
    FPendingEdit = nullptr;
    for (WXThumbnailsItem* item : FItems)
        delete item;
    FItems.clear();
    scrollTo(0);
    // Set directly, so the event handler gets no onSelectionChanged from clearing, unlike when
    // removeItem takes the selected item.
    FSelection = -1;
    updateScrollBar();
    invalidate();
}

// ---- look

void WXThumbnails::setLook(const WXThumbnailsLook& look)
{
    FLook = look.bounded();
    updateMetrics();
    layoutAreas();
    invalidate();
}

void WXThumbnails::setLeftButtonBitmaps(
    const wxBitmap& normal, const wxBitmap& hover, const wxBitmap& pushing, const wxBitmap& disabled)
{
    FLeftButtonBitmaps[bpNormal] = normal;
    FLeftButtonBitmaps[bpHover] = hover;
    FLeftButtonBitmaps[bpPushing] = pushing;
    FLeftButtonBitmaps[bpDisabled] = disabled;
    // The size of the normal picture sets the button's rectangle and with it the width left for
    // the items, so the areas are laid out again.
    layoutAreas();
    invalidate();
}

void WXThumbnails::setRightButtonBitmaps(
    const wxBitmap& normal, const wxBitmap& hover, const wxBitmap& pushing, const wxBitmap& disabled)
{
    FRightButtonBitmaps[bpNormal] = normal;
    FRightButtonBitmaps[bpHover] = hover;
    FRightButtonBitmaps[bpPushing] = pushing;
    FRightButtonBitmaps[bpDisabled] = disabled;
    layoutAreas();
    invalidate();
}

void WXThumbnails::setCheckBoxBitmaps(const wxBitmap& normalUnchecked, const wxBitmap& normalChecked,
    const wxBitmap& hoverUnchecked, const wxBitmap& hoverChecked)
{
    FCheckBoxBitmaps[cbNormalUnchecked] = normalUnchecked;
    FCheckBoxBitmaps[cbNormalChecked] = normalChecked;
    FCheckBoxBitmaps[cbHoverUnchecked] = hoverUnchecked;
    FCheckBoxBitmaps[cbHoverChecked] = hoverChecked;
    // No new layout is needed: the check box's place comes from the label height and not from the
    // pictures.
    invalidate();
}

// Works out the parts of an item relative to its top left corner. Frame 2, image 100 x 80, label
// height 16 and spacing 6 give the image at (2, 2), the check box at (2, 82) 16 square, the label
// at (18, 82) 84 wide, and a pitch of 6 + 4 + 100 = 110.
void WXThumbnails::updateMetrics()
{
    const int s = FLook.FSelectionFrame;
    const int w = FLook.FImageWidth;
    const int h = FLook.FImageHeight;
    const int l = FLook.FLabelHeight;
    FImageRect = wxRect(s, s, w, h);
    FCheckBoxRect = wxRect(s, s + h, l, l);
    FLabelRect = wxRect(s + l, s + h, w - l, l);
    FTextHeight = 8;
    if (FLook.FFont.IsOk()) {
        // Text can be measured only on a device context with a font, and a one-pixel bitmap
        // supplies one without needing the window.
        wxBitmap probe(1, 1, 32);
        wxMemoryDC dc(probe);
        dc.SetFont(FLook.FFont);
        FTextHeight = dc.GetTextExtent("Xy").y;
    }
    // The pitch is a divisor in hitTest and getVisibleEnd, so it must never be zero.
    FPitch = std::max(1, FLook.FImageSpacing + 2 * s + w);
}

// ---- layout

int WXThumbnails::scrollBarHeight() const { return FScrollBar ? FScrollBar->GetSize().y : 0; }

void WXThumbnails::layoutAreas()
{
    const wxSize client = GetClientSize();
    const int cw = client.x;
    const int ch = client.y - scrollBarHeight();
    const int o = FLook.FOuterFrame;
    const auto buttonRect = [&](const wxBitmap& normal, bool left) {
        // A button without a normal picture gets an empty rectangle: it takes no width and no
        // point hits it.
        if (!normal.IsOk())
            return wxRect();
        const int pw = normal.GetWidth();
        const int ph = normal.GetHeight();
        return wxRect(left ? o : cw - o - pw, (ch - ph) / 2, pw, ph);
    };
    FLeftButtonRect = buttonRect(FLeftButtonBitmaps[bpNormal], true);
    FRightButtonRect = buttonRect(FRightButtonBitmaps[bpNormal], false);
    // In a client 500 wide, an outer frame of 4, buttons 20 wide and a gap of 6 leave the items
    // from 30 to 470, 440 pixels.
    const int left = o + FLeftButtonRect.width + FLook.FButtonToImage;
    const int right = cw - FRightButtonRect.width - FLook.FButtonToImage - o;
    const int itemHeight = FLook.FLabelHeight + 2 * FLook.FSelectionFrame + FLook.FImageHeight;
    // When the buttons leave no room the area is empty; then hitTest finds no item and drawItem
    // clips every item away.
    FItemAreaRect = right > left ? wxRect(left, (ch - itemHeight) / 2, right - left, itemHeight) : wxRect();
}

void WXThumbnails::layoutScrollBar()
{
    if (!FScrollBar)
        return;
    // The bar keeps the height it has; its best height serves while it has none yet.
    int height = FScrollBar->GetSize().y;
    if (height <= 0)
        height = FScrollBar->GetBestSize().y;
    const wxSize client = GetClientSize();
    FScrollBar->SetSize(0, client.y - height, client.x, height);
    FScrollBar->Show();
}

wxSize WXThumbnails::DoGetBestClientSize() const
{
    const WXThumbnailsLook& l = FLook;
    const int leftButton = FLeftButtonBitmaps[bpNormal].IsOk() ? FLeftButtonBitmaps[bpNormal].GetWidth() : 0;
    const int bar = FScrollBar ? FScrollBar->GetSize().y : 16;
    return wxSize(leftButton + 2 * (l.FOuterFrame + l.FButtonToImage + l.FSelectionFrame) + l.FImageWidth,
        l.FLabelHeight + 2 * (l.FOuterFrame + l.FSelectionFrame) + l.FImageHeight + bar);
}

// ---- view

int WXThumbnails::getMaxScrollOffset() const
{
    // Ten items at a pitch of 110 in an area 440 wide can scroll by 1100 - 440 = 660. A row that
    // fits gives 0, not a negative offset.
    return clampToInt(std::max<int64_t>(0, int64_t(FPitch) * getItemCount() - FItemAreaRect.width));
}

// One past the last item in view. It measures with the whole client width, not the item area, so
// it may count an item that lies beside the area; drawItem clips that one. Width 500, offset 0 and
// pitch 110 give 499 / 110 + 1 = 5, items 0 to 4.
int WXThumbnails::getVisibleEnd() const
{
    const int64_t end = (int64_t(GetClientSize().x) + FScrollOffset - 1) / FPitch + 1;
    return int(std::min<int64_t>(getItemCount(), end));
}

bool WXThumbnails::isIndexVisible(int index) const
{
    return getFirstVisibleIndex() <= index && index < getVisibleEnd();
}

bool WXThumbnails::isItemVisible(const WXThumbnailsItem* item) const
{
    return item && isIndexVisible(item->FIndex);
}

// The rectangle is in row coordinates: neither the scroll offset nor the item area's position is
// applied.
wxRect WXThumbnails::getItemRect(int index) const
{
    const WXThumbnailsLook& l = FLook;
    return wxRect(clampToInt(int64_t(FPitch) * index), 0, l.FImageWidth + 2 * l.FSelectionFrame,
        l.FLabelHeight + 2 * l.FSelectionFrame + l.FImageHeight);
}

// Finds the part under a window point, with the scroll buttons tested before the items. For x =
// 260, an area starting at 30, offset 330 and pitch 110, the row position is 560: item 5, 10
// pixels from its left edge.
WXThumbnails::Hit WXThumbnails::hitTest(const wxPoint& point) const
{
    if (FLeftButtonRect.Contains(point))
        return { hpButtonLeft, 0 };
    if (FRightButtonRect.Contains(point))
        return { hpButtonRight, 0 };
    if (!FItemAreaRect.Contains(point))
        return {};
    const int64_t p = int64_t(point.x) - FItemAreaRect.x + FScrollOffset;
    const int q = point.y - FItemAreaRect.y;
    const int64_t index = p / FPitch;
    if (index >= getItemCount())
        return {};
    const wxPoint inItem(int(p - int64_t(FPitch) * index), q);
    const wxRect item = getItemRect(0);
    // The pitch includes the spacing, so a point in the gap behind an item divides to that item's
    // index but hits nothing.
    if (!item.Contains(inItem))
        return {};
    const int i = int(index);
    // The check box is reported even when check boxes are not shown; OnLeftDown then treats it as
    // a plain part of the item.
    if (FCheckBoxRect.Contains(inItem))
        return { hpCheckBox, i };
    if (FImageRect.Contains(inItem))
        return { hpImage, i };
    if (FLabelRect.Contains(inItem))
        return { hpLabel, i };
    // What remains inside the item is its selection frame.
    return { hpItem, i };
}

// Callers may pass any offset, since it is clamped to the row here. An unchanged offset ends the
// call with no redraw and no notice to the event handler.
void WXThumbnails::scrollTo(int offset)
{
    offset = std::clamp(offset, 0, getMaxScrollOffset());
    if (offset == FScrollOffset)
        return;
    FScrollOffset = offset;
    updateScrollBar();
    invalidate();
    if (FEventHandler)
        FEventHandler->onVisibleRangeChanged(this);
}

void WXThumbnails::scrollBy(int delta) { scrollTo(clampToInt(int64_t(FScrollOffset) + delta)); }

void WXThumbnails::updateScrollBar()
{
    if (!FScrollBar)
        return;
    // Range and page first: the toolkit keeps the position inside the range it has.
    const int range = clampToInt(int64_t(getMaxScrollOffset()) + 1);
    // The range counts the positions from 0 to the greatest offset, so 660 gives 661. Each value
    // is set only when it differs from what the bar has.
    if (FScrollBar->GetRange() != range)
        FScrollBar->SetScrollbar(
            FScrollBar->GetThumbPosition(), FScrollBar->GetThumbSize(), range, FScrollBar->GetPageSize());
    const int page = FItemAreaRect.width;
    if (FScrollBar->GetPageSize() != page)
        FScrollBar->SetScrollbar(FScrollBar->GetThumbPosition(), FScrollBar->GetThumbSize(), range, page);
    if (FScrollBar->GetThumbPosition() != FScrollOffset)
        FScrollBar->SetThumbPosition(FScrollOffset);
    FScrollBar->Refresh();
}

// Moves the view no further than needed: back to the item's left edge if it starts before the
// view, forward to its right edge if it ends behind it, otherwise not at all.
void WXThumbnails::ensureVisible(int index)
{
    if (index < 0 || index >= getItemCount())
        return;
    const int64_t x = int64_t(FPitch) * index;
    const int64_t width = FLook.FImageWidth + 2 * FLook.FSelectionFrame;
    if (x < FScrollOffset)
        scrollTo(clampToInt(x));
    else if (x + width - 1 > int64_t(FScrollOffset) + FItemAreaRect.width)
        scrollTo(clampToInt(x + width - 1 - FItemAreaRect.width));
}

void WXThumbnails::setSelection(int index)
{
    // Too large an index selects the last item and a negative one selects none. In an empty row
    // the last index is itself -1, so any index ends up as none.
    if (index >= getItemCount())
        index = getItemCount() - 1;
    if (index < 0)
        index = -1;
    if (index == FSelection)
        return;
    FSelection = index;
    if (index >= 0) {
        ensureVisible(index);
        // Bringing the item into view may have moved the row under a resting pointer, so the hover
        // is found again from the real mouse position. A held scroll button is dropped as well, or
        // it would scroll the selection away again.
        const wxPoint mouse = ScreenToClient(wxGetMousePosition());
        if (FPressed != Hit {}) {
            FPressed = {};
            invalidate();
        }
        setHover(hitTest(mouse));
    }
    // The event handler is called once the selection and the view are in their new state, so it
    // can query both.
    if (FEventHandler)
        FEventHandler->onSelectionChanged(this, FSelection);
    invalidate();
}

void WXThumbnails::setHover(const Hit& hit)
{
    if (hit == FHover)
        return;
    // The event handler hears of the change while FHover still holds the old part. Scroll buttons
    // and empty space are reported as -1.
    if (FEventHandler)
        FEventHandler->onHoverChanged(this, hit.overItem() ? hit.FIndex : -1);
    FHover = hit;
    invalidate();
}

void WXThumbnails::setPressed(const Hit& hit)
{
    if (hit == FPressed)
        return;
    FPressed = hit;
    invalidate();
}

void WXThumbnails::invalidate()
{
    // The flag makes the next paint render the buffer anew; a window that is merely uncovered is
    // painted from the buffer it has.
    FDirty = true;
    Refresh(false);
}

// ---- drawing

void WXThumbnails::render()
{
    // Cleared before drawing, so that an invalidate during the drawing is not lost and leads to
    // another round.
    FDirty = false;
    layoutAreas();
    const wxSize client = GetClientSize();
    const int height = client.y - scrollBarHeight();
    if (client.x <= 0 || height <= 0) {
        // A bitmap cannot have a zero size, so there is no buffer then and the paint handlers draw
        // nothing.
        FBuffer = wxBitmap();
        return;
    }
    if (!FBuffer.IsOk() || FBuffer.GetWidth() != client.x || FBuffer.GetHeight() != height)
        FBuffer = wxBitmap(client.x, height, 24);
    wxMemoryDC dc(FBuffer);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.GradientFillLinear(wxRect(wxPoint(0, 0), client), FLook.FColorBackgroundGradientLeft,
        FLook.FColorBackgroundGradientRight, wxRIGHT);

    if (FLeftButtonBitmaps[bpNormal].IsOk()) {
        // At the row's start the button is disabled whatever the mouse does. Hover is tested
        // before the press, so the pushing picture depends on OnLeftDown clearing the hover and
        // OnMotion leaving it clear while the button is held.
        const EButtonPicture state = FScrollOffset == 0 ? bpDisabled
            : FHover.FPart == hpButtonLeft              ? bpHover
            : FPressed.FPart == hpButtonLeft            ? bpPushing
                                                        : bpNormal;
        if (FLeftButtonBitmaps[state].IsOk())
            dc.DrawBitmap(FLeftButtonBitmaps[state], FLeftButtonRect.GetPosition(), true);
    }
    if (FRightButtonBitmaps[bpNormal].IsOk()) {
        // A row that fits has a greatest offset of 0, which disables both buttons at once.
        const EButtonPicture state = FScrollOffset == getMaxScrollOffset() ? bpDisabled
            : FHover.FPart == hpButtonRight                                ? bpHover
            : FPressed.FPart == hpButtonRight                              ? bpPushing
                                                                           : bpNormal;
        if (FRightButtonBitmaps[state].IsOk())
            dc.DrawBitmap(FRightButtonBitmaps[state], FRightButtonRect.GetPosition(), true);
    }

    if (isEditing() && FEditor) {
        const wxColour& background = FHover.FIndex == FEditIndex && FHover.overItem()
            ? FLook.FColorImageBackgroundHover
            : FLook.FColorImageBackground;
        // The editor paints itself over the drawn label, so it must follow the item's hover
        // colour. The comparison spares it a new colour on every rendering.
        if (FEditor->GetBackgroundColour() != background)
            FEditor->SetBackgroundColour(background);
    }

    for (int i = getFirstVisibleIndex(); i < getVisibleEnd(); ++i)
        drawItem(dc, i);
    // drawItem leaves its last clip set, which would cut the focus frame below.
    dc.DestroyClippingRegion();

    // The keyboard's mark, apart from the selection's frame, which stays when the keyboard
    // leaves: black dashes on white, seen on either end of the gradient.
    if (HasFocus()) {
        // The pen is centred on the rectangle's line, so going in by half its width keeps the
        // whole stroke inside the buffer.
        const wxRect edge = wxRect(0, 0, client.x, height).Deflate(FocusFrameWidth / 2);
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.SetPen(wxPen(*wxWHITE, FocusFrameWidth));
        dc.DrawRectangle(edge);
        dc.SetPen(wxPen(*wxBLACK, FocusFrameWidth, wxPENSTYLE_SHORT_DASH));
        dc.DrawRectangle(edge);
    }
}

void WXThumbnails::drawItem(wxDC& dc, int index)
{
    const WXThumbnailsLook& l = FLook;
    const int s = l.FSelectionFrame;
    const int w = l.FImageWidth;
    const int h = l.FImageHeight;
    const int lh = l.FLabelHeight;
    const bool hovered = FHover.overItem() && FHover.FIndex == index;
    const bool selected = index == FSelection;
    const WXThumbnailsItem& item = *FItems[size_t(index)];

    // From row to window coordinates, the reverse of hitTest: item 5 at pitch 110, area start 30
    // and offset 330 begins at 30 + 550 - 330 = 250.
    const wxRect box(clampToInt(int64_t(FItemAreaRect.x) + int64_t(FPitch) * index - FScrollOffset),
        FItemAreaRect.y, w + 2 * s, lh + 2 * s + h);
    const int x = box.x;
    const int y = box.y;
    // Without this clip a partly scrolled item would paint over the scroll buttons.
    const wxRect clip = wxRect(FItemAreaRect).Intersect(box);
    if (clip.IsEmpty())
        return;
    // Setting a clip intersects it with the present one, so the previous item's must go first or
    // nothing of this item would show.
    dc.DestroyClippingRegion();
    dc.SetClippingRegion(clip);

    const wxColour& frame = hovered && selected ? l.FColorFrameSelectedHover
        : hovered                               ? l.FColorFrameHover
        : selected                              ? l.FColorFrameSelected
                                                : l.FColorFrame;
    dc.SetBrush(wxBrush(frame));
    // The frame is what stays visible of this full box once the image and label backgrounds are
    // painted inside it.
    dc.DrawRectangle(box);
    dc.SetBrush(wxBrush(hovered ? l.FColorImageBackgroundHover : l.FColorImageBackground));
    dc.DrawRectangle(x + s, y + s, w, h);
    dc.DrawRectangle(x + s, y + s + h, w, lh);

    int textLeft = x + s;
    int textWidth = w;
    if (FShowCheckBoxes && FCheckBoxBitmaps[cbNormalUnchecked].IsOk()) {
        const bool hoverBox = hovered && FHover.FPart == hpCheckBox;
        const ECheckBoxPicture picture = item.FChecked ? (hoverBox ? cbHoverChecked : cbNormalChecked)
                                                       : (hoverBox ? cbHoverUnchecked : cbNormalUnchecked);
        // All four pictures are placed by the size of this one, so the box does not shift when it
        // is checked or hovered.
        const wxBitmap& reference = FCheckBoxBitmaps[cbNormalUnchecked];
        if (FCheckBoxBitmaps[picture].IsOk())
            dc.DrawBitmap(FCheckBoxBitmaps[picture], x + s + (lh - reference.GetWidth()) / 2,
                y + s + h + (lh - reference.GetHeight()) / 2, true);
        // The check box takes a square as wide as the label is high: with 100 and 16 the text is
        // centred in the remaining 84.
        textLeft = x + s + lh;
        textWidth = w - lh;
    }

    if (l.FFont.IsOk())
        dc.SetFont(l.FFont);
    dc.SetTextForeground(hovered ? l.FColorLabelHover : l.FColorLabel);
    const wxSize extent = dc.GetTextExtent(item.FLabel);
    dc.DrawText(item.FLabel, textLeft + (textWidth - extent.x) / 2, y + s + h + (lh - extent.y) / 2);

    if (item.FBitmap.IsOk()) {
        // The picture is not scaled. This narrower clip keeps a large one off the label and the
        // frame, and it is drawn last because the label needs the wider clip.
        const wxRect imageClip = wxRect(FItemAreaRect).Intersect(wxRect(x + s, y + s, w, h));
        if (imageClip.IsEmpty())
            return;
        dc.DestroyClippingRegion();
        dc.SetClippingRegion(imageClip);
        dc.DrawBitmap(item.FBitmap, x + s + (w - item.FBitmap.GetWidth()) / 2,
            y + s + (h - item.FBitmap.GetHeight()) / 2, true);
    }
}

void WXThumbnails::OnPaint(wxPaintEvent&)
{
    // The paint DC is created even if there is nothing to draw, since the toolkit requires one in
    // every paint handler.
    wxPaintDC dc(this);
    if (FDirty)
        render();
    if (FBuffer.IsOk())
        dc.DrawBitmap(FBuffer, 0, 0);
}

void WXThumbnails::OnEraseBackground(wxEraseEvent& event)
{
    if (FDirty)
        render();
    if (FBuffer.IsOk() && event.GetDC())
        event.GetDC()->DrawBitmap(FBuffer, 0, 0);
}

// ---- window events

void WXThumbnails::OnSize(wxSizeEvent& event)
{
    event.Skip();
    // The order matters: the item area is what the bar's height leaves, and the greatest offset
    // used by scrollTo comes from the new item area. A widened window may thus pull the offset
    // back.
    layoutScrollBar();
    layoutAreas();
    // Stored as -1 so that the listener hears of every size change.
    const int previous = FScrollOffset;
    FScrollOffset = -1;
    scrollTo(previous);
    updateScrollBar();
    invalidate();
    if (isEditing())
        placeEditor();
}

void WXThumbnails::OnScroll(wxScrollEvent&)
{
    if (FScrollBar)
        scrollTo(FScrollBar->GetThumbPosition());
}

void WXThumbnails::SetFocus()
{
    // The strip itself, never its scroll bar or editor, so that it receives its keys.
    wxWindow::SetFocus();
}

void WXThumbnails::SetFocusFromKbd() { wxWindow::SetFocus(); }

void WXThumbnails::OnFocus(wxFocusEvent& event)
{
    event.Skip();
    // The focus frame is part of the buffer, so gaining and losing the focus both need a new
    // rendering.
    invalidate();
}

// The argument is ignored, so the strip can take the focus itself although it contains child
// controls.
void WXThumbnails::SetCanFocus(bool) { wxPanel::SetCanFocus(true); }

// ---- mouse

void WXThumbnails::OnLeftDown(wxMouseEvent& event)
{
    event.Skip();
    // A press anywhere on the strip drops the typed name; it does not rename the item.
    if (isEditing())
        cancelEditing();
    const Hit hit = hitTest(event.GetPosition());
    switch (hit.FPart) {
    case hpNone:
        return;
    case hpButtonLeft:
    case hpButtonRight:
        // The hover is cleared before the press is stored so that render shows the pushing
        // picture. The row starts to move with the first timer tick.
        startAutoScroll();
        setHover({});
        setPressed({ hit.FPart, 0 });
        return;
    case hpItem:
    case hpImage:
        setSelection(hit.FIndex);
        break;
    case hpLabel: {
        setSelection(hit.FIndex);
        // The editor opens once this press is handled, so that the press does not close it,
        // on the pressed item wherever items that came or went meanwhile have moved it.
        FPendingEdit = FItems[size_t(hit.FIndex)];
        auto* begin = new wxCommandEvent(EVT_THUMBNAILS_BEGIN_EDITING, GetId());
        begin->SetInt(hit.FIndex);
        begin->SetEventObject(this);
        QueueEvent(begin);
        break;
    }
    case hpCheckBox:
        // Clicking the box toggles the item without selecting it.
        if (FShowCheckBoxes) {
            WXThumbnailsItem* item = getItem(hit.FIndex);
            item->setChecked(!item->isChecked());
            if (FEventHandler)
                FEventHandler->onCheckChanged(this, hit.FIndex);
        } else {
            setSelection(hit.FIndex);
        }
        break;
    }
    setHover(hit);
    setPressed({});
}

// The toolkit sends the second press of a quick pair as a double click, so without this every
// other fast click on a scroll button or check box would be lost.
void WXThumbnails::OnLeftDClick(wxMouseEvent& event) { OnLeftDown(event); }

void WXThumbnails::OnLeftUp(wxMouseEvent& event)
{
    event.Skip();
    // Only the scroll buttons are ever stored as pressed; a release over an item has nothing to
    // end.
    if (FPressed.FPart == hpNone)
        return;
    setPressed({});
    setHover(hitTest(event.GetPosition()));
    FTimer.Stop();
}

void WXThumbnails::OnMotion(wxMouseEvent& event)
{
    event.Skip();
    if (FPressed.FPart == hpNone)
        setHover(hitTest(event.GetPosition()));
}

void WXThumbnails::OnLeaveWindow(wxMouseEvent& event)
{
    event.Skip();
    // The mouse is not captured, so a release outside the window may never arrive; leaving
    // therefore ends the press as well.
    setPressed({});
    setHover({});
    FTimer.Stop();
}

// ---- held scroll buttons

void WXThumbnails::startAutoScroll()
{
    FTimer.Start(5, wxTIMER_CONTINUOUS);
    // Time and offset stay fixed for the whole press. Each step is computed from them and not from
    // the step before, so late ticks and rounding do not add up.
    FAutoScrollStartTime = FClock();
    FAutoScrollStartOffset = FScrollOffset;
}

void WXThumbnails::OnTimer(wxTimerEvent& event)
{
    event.Skip();
    // A tick without a held button does nothing, for instance after setSelection has dropped the
    // press.
    if (FPressed.FPart == hpButtonLeft || FPressed.FPart == hpButtonRight)
        autoScrollStep();
}

void WXThumbnails::autoScrollStep()
{
    // Whole milliseconds since the press: the position follows the time, whatever rate the
    // timer achieves.
    const uint64_t now = FClock();
    const int64_t elapsed = int64_t(now / 1000) - int64_t(FAutoScrollStartTime / 1000);
    const double direction = FPressed.FPart == hpButtonLeft ? -1.0 : 1.0;
    const double speed = double(unsigned(FScrollPixelsPerSecond));
    // At 400 pixels per second, 250 ms on the left button from offset 330 lead to 330 - 100 = 230.
    const double offset = FAutoScrollStartOffset + direction * speed * (double(elapsed) / 1000.0);
    // Converting a double outside the int range is undefined, so it is limited first; scrollTo
    // then limits it to the row.
    scrollTo(int(std::clamp(offset, double(INT_MIN), double(INT_MAX))));
}

// ---- keys

void WXThumbnails::OnKeyDown(wxKeyEvent& event)
{
    const int count = getItemCount();
    switch (event.GetKeyCode()) {
    case WXK_LEFT:
        if (FSelection > 0)
            setSelection(FSelection - 1);
        break;
    case WXK_RIGHT:
        // Without a selection, -1 + 1 = 0 selects the first item, while the left key does nothing.
        // Neither key wraps around at the ends.
        if (FSelection + 1 < count)
            setSelection(FSelection + 1);
        break;
    case WXK_HOME:
        setSelection(0);
        break;
    case WXK_END:
        // In an empty row this passes -1, which setSelection takes as no selection.
        setSelection(count - 1);
        break;
    case WXK_SPACE:
        if (FShowCheckBoxes && FSelection >= 0 && FSelection < count) {
            WXThumbnailsItem* item = getItem(FSelection);
            item->setChecked(!item->isChecked());
            if (FEventHandler)
                FEventHandler->onCheckChanged(this, FSelection);
        }
        break;
    case WXK_F2:
        // The editor can open at once here, as there is no mouse press that could take the focus
        // away from it again.
        if (FSelection >= 0)
            beginEditing(FSelection);
        break;
    default:
        // Tab, Return and the window's keys go on to the page and the window.
        event.Skip();
        break;
    }
}

// ---- rename editor

void WXThumbnails::OnBeginEditing(wxCommandEvent& event)
{
    if (isEditing())
        cancelEditing();
    // The pressed item may have moved or gone while the event waited.
    int index = event.GetInt();
    if (FPendingEdit)
        index = FPendingEdit->FIndex;
    else if (event.GetEventObject() == this)
        return;
    // beginEditing throws for an index outside the row, so an event carrying an outdated number is
    // dropped here.
    if (index >= 0 && index < getItemCount())
        beginEditing(index);
}

void WXThumbnails::beginEditing(int index)
{
    // Throws for a bad index before anything has changed.
    const WXThumbnailsItem* item = getItem(index);
    if (!FEditor)
        return;
    // Scrolling does not move the editor along, so the bar is locked until completeEditing or
    // cancelEditing enables it again.
    if (FScrollBar)
        FScrollBar->Disable();
    // Must be set before the text is, because OnEditorText ignores changes while no edit is open.
    FEditIndex = index;
    FEditor->SetBackgroundColour(FLook.FColorImageBackground);
    FEditor->SetForegroundColour(FLook.FColorLabel);
    if (FLook.FFont.IsOk())
        FEditor->SetFont(FLook.FFont);
    // SetValue reports the change, so the validity colour is there from the start.
    FEditor->SetValue(item->FLabel);
    placeEditor();
    FEditor->Show();
    // Focus first: GTK selects the whole text of an entry that takes the focus.
    FEditor->SetFocus();
    // Leaves the extension out of the selection: in "photo.jpg" the dot is at 5 and "photo" is
    // selected. A name whose only dot comes first gets an empty selection at the start.
    const size_t dot = item->FLabel.rfind('.');
    if (dot == wxString::npos)
        FEditor->SelectAll();
    else
        FEditor->SetSelection(0, long(dot));
}

void WXThumbnails::placeEditor()
{
    if (!FEditor || FEditIndex < 0)
        return;
    const WXThumbnailsLook& l = FLook;
    // Item 5 at pitch 110, area start 30, offset 330, frame 2 and label height 16 puts the editor
    // at 30 + 550 - 330 + 2 + 16 = 268. The check box's square is left free even when no boxes are
    // shown.
    const int64_t x = int64_t(FItemAreaRect.x) + int64_t(FPitch) * FEditIndex - FScrollOffset
        + l.FSelectionFrame + l.FLabelHeight;
    const int y = FItemAreaRect.y + l.FSelectionFrame + l.FImageHeight + (l.FLabelHeight - FTextHeight) / 2;
    FEditor->SetSize(clampToInt(x), y, std::max(1, l.FImageWidth - l.FLabelHeight), std::max(1, FTextHeight));
}

bool WXThumbnails::isEditNameValid()
{
    // Without an event handler there is nobody to object, so every name is valid.
    if (!isEditing() || !FEventHandler || !FEditor)
        return true;
    return FEventHandler->canRename(this, FEditIndex, FEditor->GetValue());
}

void WXThumbnails::OnEditorText(wxCommandEvent&)
{
    if (!isEditing())
        return;
    // An invalid name keeps its colour even while the mouse is over the item.
    const wxColour& colour = !isEditNameValid()            ? FLook.FColorLabelInvalidName
        : FHover.FIndex == FEditIndex && FHover.overItem() ? FLook.FColorLabelHover
                                                           : FLook.FColorLabel;
    FEditor->SetForegroundColour(colour);
    FEditor->Refresh();
}

void WXThumbnails::OnEditorKeyDown(wxKeyEvent& event)
{
    switch (event.GetKeyCode()) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
        // The edit is finished before the focus moves. Moving it makes the editor lose the focus,
        // which cancels an edit that is still open and would discard the new name.
        completeEditing();
        SetFocus();
        break;
    case WXK_ESCAPE:
        cancelEditing();
        SetFocus();
        break;
    default:
        event.Skip();
        break;
    }
}

void WXThumbnails::completeEditing()
{
    if (!isEditing())
        return;
    LOG_DEBUG(this) << "completeEditing";
    WXThumbnailsItem* item = getItem(FEditIndex);
    const int index = FEditIndex;
    // Closed before the editor is hidden: hiding can take its focus, and the cancelEditing that
    // follows then finds nothing open.
    FEditIndex = -1;
    const wxString text = FEditor->GetValue();
    // The event handler is asked directly, since isEditNameValid answers true once the edit is
    // closed. The item pointer is used again below, so canRename must not remove the item.
    const bool accepted = FEventHandler ? FEventHandler->canRename(this, index, text) : true;
    FEditor->Hide();
    if (FScrollBar)
        FScrollBar->Enable();
    // A refused name closes the editor all the same, and the item keeps its old label.
    if (!accepted)
        return;
    // The label changes first, so the event handler finds the new name on the item when rename is
    // called.
    item->setLabel(text);
    if (FEventHandler)
        FEventHandler->rename(this, index);
}

void WXThumbnails::cancelEditing()
{
    if (!isEditing())
        return;
    LOG_DEBUG(this) << "cancelEditing";
    // Reset before hiding, so that a focus loss caused by the hiding returns at the test above and
    // does not repeat the work.
    FEditIndex = -1;
    if (FEditor)
        FEditor->Hide();
    if (FScrollBar)
        FScrollBar->Enable();
}

void WXThumbnails::OnEditorLostFocus(wxFocusEvent& event)
{
    event.Skip();
    LOG_DEBUG(this) << "OnEditorLostFocus";
    // Clicking into another control discards the typed name. After Return or Escape the edit is
    // already closed and this does nothing.
    cancelEditing();
}

void WXThumbnails::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FItemCount", FItems.size());
    dumper.member("FSelection", FSelection);
    dumper.member("FScrollOffset", FScrollOffset);
    dumper.member("FEditIndex", FEditIndex);
}

// clang-format off
wxBEGIN_EVENT_TABLE(WXThumbnails, wxPanel)
    EVT_SIZE(WXThumbnails::OnSize)
    EVT_SCROLL(WXThumbnails::OnScroll)
    EVT_PAINT(WXThumbnails::OnPaint)
    EVT_ERASE_BACKGROUND(WXThumbnails::OnEraseBackground)
    EVT_LEFT_DOWN(WXThumbnails::OnLeftDown)
    EVT_LEFT_DCLICK(WXThumbnails::OnLeftDClick)
    EVT_LEFT_UP(WXThumbnails::OnLeftUp)
    EVT_MOTION(WXThumbnails::OnMotion)
    EVT_LEAVE_WINDOW(WXThumbnails::OnLeaveWindow)
    EVT_KEY_DOWN(WXThumbnails::OnKeyDown)
wxEND_EVENT_TABLE()

} // namespace WXUtils
// clang-format on
