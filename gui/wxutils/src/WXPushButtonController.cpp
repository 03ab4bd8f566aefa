/*
 * Keeps two picture sets, the ones read from the group and copies with the label drawn in, and
 * hands the copies to the attached button. setGraphics and setText mark the copies stale;
 * updateBitmaps redraws them once a button is there to supply the font, so graphics, text and
 * button may come in any order. The mouse handlers flip FPushing and call updateBitmaps again,
 * which then swaps finished pictures without composing anew.
 */
#include "gui/wxutils/src/WXPushButtonController.h"

#include "gui/wxutils/src/ButtonLook.h"
#include "gui/wxutils/src/OEMLook.h"

#include "application/src/OEM/Group.h"
#include "application/src/OEM/Value.h"

#include <wx/anybutton.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

namespace WXUtils {

// FButton is a plain pointer that is not cleared when the window dies, so the window must still
// exist here or have been detached before.
WXPushButtonController::~WXPushButtonController() { attach(nullptr); }

void WXPushButtonController::setGraphics(const OEM::Group& group)
{
    // With neither the state's own key nor Default in the group the bitmap stays invalid, and
    // updateBitmaps leaves that slot of the button alone.
    const wxBitmap fallback = group.hasValue("Default") ? bitmapFromOEM(group.value("Default")) : wxNullBitmap;
    auto picture = [&](const char* key) { return group.hasValue(key) ? bitmapFromOEM(group.value(key)) : fallback; };
    auto colour = [&](const char* key, const wxColour& missing) {
        return group.hasValue(key) ? colourFromOEM(group.value(key)) : missing;
    };
    // The order must match EState, since both arrays are indexed by it: Hover is 1 and Pushing is
    // 2.
    const std::array<wxBitmap, 4> bitmaps { picture("Normal"), picture("Hover"), picture("Pushing"), picture("Disabled") };
    const std::array<wxColour, 4> colours { colour("NormalTextColor", wxColour(0, 0, 0)),
        colour("HoverTextColor", wxColour(221, 221, 221)), colour("PushingTextColor", wxColour(0, 0, 0)),
        colour("DisabledTextColor", wxColour(0, 0, 0)) };
    const wxBitmap& normal = bitmaps[psNormal];
    // Without a given centre the label sits in the middle of the Normal picture: 100 pixels wide
    // gives 50. Without a Normal picture it is 0.
    const int centerX = group.hasValue("TextCenterX") ? group.value("TextCenterX").content().asInt()
                                                      : (normal.IsOk() ? normal.GetWidth() / 2 : 0);
    const int centerY = group.hasValue("TextCenterY") ? group.value("TextCenterY").content().asInt()
                                                      : (normal.IsOk() ? normal.GetHeight() / 2 : 0);
    // The members change after the whole group has been read, so an exception on the way leaves
    // the old look complete.
    FBitmaps = bitmaps;
    FTextColors = colours;
    FTextCenterX = centerX;
    FTextCenterY = centerY;
    FDirty = true;
    if (FButton)
        updateBitmaps();
}

void WXPushButtonController::attach(wxWindow* button)
{
    if (FButton) {
        FButton->Unbind(wxEVT_LEFT_DOWN, &WXPushButtonController::OnLeftDown, this);
        FButton->Unbind(wxEVT_LEFT_UP, &WXPushButtonController::OnLeftUp, this);
        FButton->Unbind(wxEVT_LEAVE_WINDOW, &WXPushButtonController::OnLeaveWindow, this);
        FButton = nullptr;
    }
    // A press belongs to the window it began on, so the next one starts released.
    FPushing = false;
    if (!button)
        return;
    FButton = button;
    FButton->Bind(wxEVT_LEFT_DOWN, &WXPushButtonController::OnLeftDown, this);
    FButton->Bind(wxEVT_LEFT_UP, &WXPushButtonController::OnLeftUp, this);
    FButton->Bind(wxEVT_LEAVE_WINDOW, &WXPushButtonController::OnLeaveWindow, this);
    ButtonLook::prepare(*FButton);
    updateBitmaps();
}

void WXPushButtonController::setText(const wxString& text)
{
    FText = text;
    FDirty = true;
    if (FButton)
        updateBitmaps();
}

wxBitmap WXPushButtonController::composeLabel(const wxBitmap& picture, const wxColour& colour, const wxFont& font,
    const wxString& label, int x, int y)
{
    return ButtonLook::composeLabel(picture, colour, font, label, [x, y](wxDC&, wxSize) { return wxPoint(x, y); });
}

void WXPushButtonController::updateBitmaps()
{
    if (!FButton)
        return;
    if (FDirty) {
        // Composing starts from the plain pictures, never from the last result, or a new label
        // would be drawn over the old one.
        FComposed = FBitmaps;
        if (!FText.empty()) {
            const wxFont font = FButton->GetFont();
            const wxSize text = ButtonLook::textExtent(font, FText);
            // The centre becomes the text's top left corner: centre 50 and a text 30 wide give x =
            // 35.
            const int x = FTextCenterX - text.x / 2;
            const int y = FTextCenterY - text.y / 2;
            for (const int state : { psNormal, psPushing, psHover, psDisabled })
                if (FComposed[state].IsOk())
                    FComposed[state] = composeLabel(FComposed[state], FTextColors[state], font, FText, x, y);
        }
        FDirty = false;
    }
    auto* button = dynamic_cast<wxAnyButton*>(FButton);
    if (!button)
        return; // a window without state pictures
    // While pressed, both slots get the Pushing picture. After the release the second is passed as
    // null first, and the Hover picture is set if there is one.
    if (FPushing) {
        if (FComposed[psPushing].IsOk())
            ButtonLook::setSlots(*button, FComposed[psPushing], FComposed[psPushing]);
    } else {
        if (FComposed[psNormal].IsOk())
            ButtonLook::setSlots(*button, FComposed[psNormal], wxNullBitmap);
        if (FComposed[psHover].IsOk())
            button->SetBitmapCurrent(FComposed[psHover]);
    }
    if (FComposed[psDisabled].IsOk())
        button->SetBitmapDisabled(FComposed[psDisabled]);
}

void WXPushButtonController::OnLeftDown(wxMouseEvent& event)
{
    // Skipping passes the press on to the button's own handler, without which it would not click.
    event.Skip();
    if (!FPushing && FButton && FButton->IsEnabled()) {
        FPushing = true;
        updateBitmaps();
    }
}

void WXPushButtonController::OnLeftUp(wxMouseEvent& event)
{
    event.Skip();
    if (FPushing) {
        FPushing = false;
        updateBitmaps();
    }
}

void WXPushButtonController::OnLeaveWindow(wxMouseEvent& event)
{
    // Coming back with the mouse button still held does not restore the Pushing picture, as
    // FPushing is set by a new press alone.
    event.Skip();
    if (FPushing) {
        FPushing = false;
        updateBitmaps();
    }
}

} // namespace WXUtils
