// WXUtils::WXThumbnails: the thumbnail strip of the scan page. One horizontal row of framed
// pictures with a label and a check box under each, scrolled by a scroll bar and by two
// picture buttons that scroll while held; one selection, a hover, check marks and an
// in-place rename editor; a dashed frame round the strip while it has the keyboard. Drawn into a
// back buffer; every change goes to one listener.
#pragma once

#include "gui/wxutils/src/WXThumbnailsLook.h"

#include <wx/bitmap.h>
#include <wx/event.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include <cstdint>
#include <deque>
#include <functional>

class wxScrollBar;
class wxTextCtrl;

namespace Log {
class ObjectDumper;
}

namespace WXUtils {

class WXThumbnailsEventHandler;
class WXThumbnailsItem;

/// Posted by the strip to itself to open the rename editor once a mouse event is handled;
/// the event's integer is the item index.
wxDECLARE_EVENT(EVT_THUMBNAILS_BEGIN_EDITING, wxCommandEvent);

class WXThumbnails : public wxPanel {
public:
    enum EHitPart : int {
        hpNone = 0,
        hpButtonLeft = 1,
        hpButtonRight = 2,
        hpItem = 3, ///< on an item's frame
        hpImage = 4,
        hpLabel = 5,
        hpCheckBox = 6,
    };

    /// What lies at a point: the index is the item's for parts 3 to 6, else 0.
    struct Hit {
        EHitPart FPart = hpNone;
        int FIndex = 0;
        bool operator==(const Hit&) const = default;
        bool overItem() const { return FPart >= hpItem; }
    };

    /// Microseconds on a steady clock; the held scroll buttons follow the time since the press.
    using Clock = std::function<uint64_t()>;

    static constexpr int WindowId = 10501;

    explicit WXThumbnails(wxWindow* parent);
    ~WXThumbnails() override;

    // ---- items

    /// Inserts at min(index, count) (index not negative); the items in view stay in place.
    WXThumbnailsItem* insertItem(int index, const wxString& label);
    WXThumbnailsItem* appendItem(const wxString& label);
    /// Deletes the item at an existing index.
    void removeItem(int index);
    /// Throws std::out_of_range outside 0 .. count - 1.
    WXThumbnailsItem* getItem(int index) const;
    int getItemCount() const { return int(FItems.size()); }
    /// Deletes every item; the selection becomes -1 without a notification.
    void clear();

    /// Not owned; null clears it.
    void setEventHandler(WXThumbnailsEventHandler* handler) { FEventHandler = handler; }

    // ---- look

    /// Takes the look with its sizes bounded (WXThumbnailsLook::bounded).
    void setLook(const WXThumbnailsLook& look);
    const WXThumbnailsLook& getLook() const { return FLook; }
    int getPitch() const { return FPitch; }
    int getTextHeight() const { return FTextHeight; }
    void setScrollPixelsPerSecond(int pixels) { FScrollPixelsPerSecond = pixels; }
    bool getShowCheckBoxes() const { return FShowCheckBoxes; }
    void setLeftButtonBitmaps(
        const wxBitmap& normal, const wxBitmap& hover, const wxBitmap& pushing, const wxBitmap& disabled);
    void setRightButtonBitmaps(
        const wxBitmap& normal, const wxBitmap& hover, const wxBitmap& pushing, const wxBitmap& disabled);
    void setCheckBoxBitmaps(const wxBitmap& normalUnchecked, const wxBitmap& normalChecked,
        const wxBitmap& hoverUnchecked, const wxBitmap& hoverChecked);
    /// Replaces the clock of the held scroll buttons (tests).
    void setClock(Clock clock) { FClock = std::move(clock); }

    // ---- view

    /// Selects an item or, with -1, none; an index past the end selects the last item.
    void setSelection(int index);
    int getSelection() const { return FSelection; }
    void ensureVisible(int index);
    /// Clamps to 0 .. getMaxScrollOffset.
    void scrollTo(int offset);
    void scrollBy(int delta);
    int getScrollOffset() const { return FScrollOffset; }
    int getMaxScrollOffset() const;
    int getFirstVisibleIndex() const { return FScrollOffset / FPitch; }
    /// Past the last item the whole client width shows (partly), at most the count.
    int getVisibleEnd() const;
    bool isItemVisible(const WXThumbnailsItem* item) const;
    Hit getHover() const { return FHover; }
    Hit hitTest(const wxPoint& point) const;
    /// In content coordinates.
    wxRect getItemRect(int index) const;
    /// The areas of the last layout, in window coordinates.
    wxRect getLeftButtonRect() const { return FLeftButtonRect; }
    wxRect getItemAreaRect() const { return FItemAreaRect; }
    wxRect getRightButtonRect() const { return FRightButtonRect; }
    /// Recomputes the areas from the client size and the pictures.
    void layoutAreas();
    /// Marks the buffer dirty and asks for a repaint.
    void invalidate();

    // ---- rename editor

    void beginEditing(int index);
    void completeEditing();
    void cancelEditing();
    bool isEditing() const { return FEditIndex >= 0; }
    /// The item the open edit stands for; -1 without one. It follows its item when items
    /// are inserted or removed before it.
    int getEditIndex() const { return FEditIndex; }
    bool isEditNameValid();

    // ---- drawing

    /// Draws the back buffer.
    void render();

    void SetFocus() override;
    void SetFocusFromKbd() override;
    /// The toolkit makes a panel with focusable children unfocusable; the strip stays focusable.
    void SetCanFocus(bool canFocus) override;
    bool AcceptsFocus() const override { return true; }
    bool AcceptsFocusFromKeyboard() const override { return true; }

    void dumpMembers(Log::ObjectDumper& dumper) const;

protected:
    wxSize DoGetBestClientSize() const override;

private:
    void updateMetrics();
    void layoutScrollBar();
    void updateScrollBar();
    void setHover(const Hit& hit);
    void setPressed(const Hit& hit);
    void startAutoScroll();
    void autoScrollStep();
    void placeEditor();
    void drawItem(wxDC& dc, int index);
    int scrollBarHeight() const;
    bool isIndexVisible(int index) const;

    void OnSize(wxSizeEvent& event);
    void OnScroll(wxScrollEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftDClick(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeaveWindow(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnBeginEditing(wxCommandEvent& event);
    void OnEditorKeyDown(wxKeyEvent& event);
    void OnEditorText(wxCommandEvent& event);
    void OnEditorLostFocus(wxFocusEvent& event);
    /// The strip's frame shows whether it has the keyboard.
    void OnFocus(wxFocusEvent& event);

    wxBitmap FLeftButtonBitmaps[4];
    wxBitmap FRightButtonBitmaps[4];
    wxBitmap FCheckBoxBitmaps[4];
    std::deque<WXThumbnailsItem*> FItems; // owned
    WXThumbnailsEventHandler* FEventHandler = nullptr; // not owned
    int FEditIndex = -1;
    bool FShowCheckBoxes = true;
    int FScrollPixelsPerSecond = 1000;
    WXThumbnailsLook FLook;
    wxRect FLeftButtonRect;
    wxRect FItemAreaRect;
    wxRect FRightButtonRect;
    wxRect FImageRect;
    wxRect FCheckBoxRect;
    wxRect FLabelRect;
    int FTextHeight = 8;
    int FPitch = 1;
    Hit FHover;
    Hit FPressed;
    wxBitmap FBuffer;
    int FScrollOffset = 0;
    bool FDirty = true;
    wxTimer FTimer;
    wxScrollBar* FScrollBar = nullptr; // child window
    wxTextCtrl* FEditor = nullptr; // child window
    int FSelection = -1;
    uint64_t FAutoScrollStartTime = 0;
    int FAutoScrollStartOffset = 0;
    Clock FClock;
    WXThumbnailsItem* FPendingEdit = nullptr; // the item of the last label press, while it exists

    wxDECLARE_CLASS(WXThumbnails);
    wxDECLARE_EVENT_TABLE();
};

} // namespace WXUtils
