/*
 * Turns an attached button into a two-state toggle by listening to its mouse and click events and
 * swapping its pictures. Graphics and text are first composed into one cached picture per state;
 * value and press changes then only choose among these. A mouse press shows the pushing picture,
 * the release flips the value, and the click event that follows must not flip it again. Graphics,
 * text and value may be set before a button is attached, since attaching composes and shows them.
 */
#include "gui/wxutils/src/WXToggleButtonController.h"

#include "gui/wxutils/src/ButtonLook.h"
#include "gui/wxutils/src/OEMLook.h"

#include "application/src/OEM/Group.h"
#include "application/src/OEM/Value.h"
#include "foundation/src/Log/LogMacros.h"

#include <wx/anybutton.h>
#include <wx/dc.h>

#include <string>

namespace WXUtils {

namespace {
    // The order must match the state constants, because the names are indexed by state and
    // updateBitmaps reaches hover and pushing as base + 1 and base + 2.
    const char* const StateNames[WXToggleButtonController::StateCount] = { "UpNormal", "UpHover", "UpPushing",
        "DownNormal", "DownHover", "DownPushing", "Disabled" };
} // namespace

WXToggleButtonController::~WXToggleButtonController() { attach(nullptr); }

const char* WXToggleButtonController::stateName(int state)
{
    return state >= 0 && state < StateCount ? StateNames[state] : "Unknown";
}

void WXToggleButtonController::setGraphics(const OEM::Group& group)
{
    // A picture or text colour missing from the group keeps its earlier value, while a font is
    // reset on each call.
    for (int state = 0; state < StateCount; ++state) {
        const std::string name = StateNames[state];
        if (group.hasValue(name))
            FBitmaps[state] = bitmapFromOEM(group.value(name));
        if (group.hasValue(name + "TextColor"))
            FTextColors[state] = colourFromOEM(group.value(name + "TextColor"));
        // The most specific font group wins: DownHover tries DownHoverFont, then DownFont, then
        // Font. Disabled belongs to neither the Up nor the Down range, so it goes from
        // DisabledFont straight to Font.
        std::string fontGroup;
        if (group.hasGroup(name + "Font"))
            fontGroup = name + "Font";
        else if (state <= tsUpPushing && group.hasGroup("UpFont"))
            fontGroup = "UpFont";
        else if (state >= tsDownNormal && state <= tsDownPushing && group.hasGroup("DownFont"))
            fontGroup = "DownFont";
        else if (group.hasGroup("Font"))
            fontGroup = "Font";
        FFonts[state] = fontGroup.empty() ? wxFont() : fontFromOEM(group.group(fontGroup));
    }
    FDirty = true;
    if (FButton)
        updateBitmaps();
}

void WXToggleButtonController::attach(wxWindow* button)
{
    // Unbinding the old button first keeps handlers from being bound twice when the same button is
    // attached again; a null button only detaches.
    if (FButton) {
        FButton->Unbind(wxEVT_LEFT_DOWN, &WXToggleButtonController::OnLeftDown, this);
        FButton->Unbind(wxEVT_LEFT_UP, &WXToggleButtonController::OnLeftUp, this);
        FButton->Unbind(wxEVT_LEAVE_WINDOW, &WXToggleButtonController::OnLeaveWindow, this);
        FButton->Unbind(wxEVT_BUTTON, &WXToggleButtonController::OnClicked, this);
        FButton = nullptr;
    }
    // A press begun on the previous button must not flip the value on the new one; the value
    // itself is kept.
    FPushing = false;
    FFlippedByRelease = false;
    if (!button)
        return;
    FButton = button;
    FButton->Bind(wxEVT_LEFT_DOWN, &WXToggleButtonController::OnLeftDown, this);
    FButton->Bind(wxEVT_LEFT_UP, &WXToggleButtonController::OnLeftUp, this);
    FButton->Bind(wxEVT_LEAVE_WINDOW, &WXToggleButtonController::OnLeaveWindow, this);
    FButton->Bind(wxEVT_BUTTON, &WXToggleButtonController::OnClicked, this);
    ButtonLook::prepare(*FButton);
    FDirty = true;
    updateBitmaps();
}

void WXToggleButtonController::setText(const wxString& text)
{
    FText = text;
    FDirty = true;
    if (FButton)
        updateBitmaps();
}

void WXToggleButtonController::setValue(bool value)
{
    if (value == FValue)
        return;
    FValue = value;
    if (FButton)
        updateBitmaps();
}

wxBitmap WXToggleButtonController::composeLabel(const wxBitmap& picture, const wxColour& colour, const wxFont& font,
    const wxString& label)
{
    // Centres the text: 40 pixels wide on a width of 100, it starts at 50 - 20 = 30. Text wider
    // than the picture gets a negative start and overhangs on both sides.
    return ButtonLook::composeLabel(picture, colour, font, label, [&label](wxDC& dc, wxSize size) {
        const wxSize text = dc.GetTextExtent(label);
        return wxPoint(size.x / 2 - text.x / 2, size.y / 2 - text.y / 2);
    });
}

void WXToggleButtonController::updateBitmaps()
{
    if (!FButton)
        return;
    if (FDirty) {
        for (int state = 0; state < StateCount; ++state) {
            FComposed[state] = FBitmaps[state];
            // Text is drawn only onto a valid picture, so a state without one stays empty and is
            // passed over below.
            if (!FText.empty() && FComposed[state].IsOk())
                FComposed[state] = composeLabel(FComposed[state], FTextColors[state], FFonts[state], FText);
        }
        FDirty = false;
    }
    // A window that is not a wxAnyButton has no picture slots to fill, yet its events still toggle
    // the value.
    auto* button = dynamic_cast<wxAnyButton*>(FButton);
    if (!button)
        return;
    const int base = FValue ? tsDownNormal : tsUpNormal;
    if (FPushing) {
        const wxBitmap& pushing = FComposed[base + 2];
        // Without a pushing picture the button keeps showing what it had before the press.
        if (pushing.IsOk())
            ButtonLook::setSlots(*button, pushing, pushing);
    } else {
        if (FComposed[base].IsOk())
            ButtonLook::setSlots(*button, FComposed[base], wxNullBitmap);
        if (FComposed[base + 1].IsOk())
            button->SetBitmapCurrent(FComposed[base + 1]);
    }
    if (FComposed[tsDisabled].IsOk())
        button->SetBitmapDisabled(FComposed[tsDisabled]);
}

void WXToggleButtonController::OnLeftDown(wxMouseEvent& event)
{
    LOG_DEBUG(this) << "OnLeftDown";
    // Skipping the event lets the toolkit's own button handling run too, which is what produces
    // the later click.
    event.Skip();
    if (!FPushing && FButton && FButton->IsEnabled()) {
        FPushing = true;
        updateBitmaps();
    }
}

void WXToggleButtonController::OnLeftUp(wxMouseEvent& event)
{
    LOG_DEBUG(this) << "OnLeftUp";
    event.Skip();
    // The click that the toolkit reports after this release finds the new value.
    if (FPushing) {
        // FPushing is true only if the press began here and the mouse has not left since. From
        // false, the release gives true, and the flag stops OnClicked from turning it back to
        // false.
        FValue = !FValue;
        FPushing = false;
        FFlippedByRelease = true;
        updateBitmaps();
        // A release the toolkit reports no click for leaves the next click its own flip.
        CallAfter([this] { FFlippedByRelease = false; });
    }
}

void WXToggleButtonController::OnClicked(wxCommandEvent& event)
{
    event.Skip();
    // A click by the keyboard (Space on the focused button) or by an accessibility tool comes
    // without a release: it flips the value as a click with the mouse does.
    if (!FFlippedByRelease) {
        FValue = !FValue;
        updateBitmaps();
    }
    // The flag covers one click only, so a following keyboard click flips the value again.
    FFlippedByRelease = false;
}

void WXToggleButtonController::OnLeaveWindow(wxMouseEvent& event)
{
    LOG_DEBUG(this) << "OnLeaveWindow";
    event.Skip();
    // Leaving with the button held cancels the press: the normal pictures return, and a later
    // release finds FPushing false and leaves the value alone.
    if (FPushing) {
        FPushing = false;
        updateBitmaps();
    }
}

} // namespace WXUtils
