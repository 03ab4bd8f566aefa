// WXUtils::WXToggleButtonController: a picture button that keeps an up/down value. Seven state
// pictures from an OEM group (up and down each normal, hover and pushing, and disabled), each
// with its own label colour and font; the value flips when a press on the button is released
// on it, or for a click that no release made (the keyboard's), before the toolkit reports the
// click to the button's owner.
#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/event.h>
#include <wx/font.h>

#include <array>

class wxWindow;

namespace OEM {
class Group;
} // namespace OEM

namespace WXUtils {

class WXToggleButtonController : public wxEvtHandler {
public:
    enum EState : int {
        tsUpNormal = 0,
        tsUpHover = 1,
        tsUpPushing = 2,
        tsDownNormal = 3,
        tsDownHover = 4,
        tsDownPushing = 5,
        tsDisabled = 6,
    };
    static constexpr int StateCount = 7;

    WXToggleButtonController() = default;
    ~WXToggleButtonController() override;
    WXToggleButtonController(const WXToggleButtonController&) = delete;
    WXToggleButtonController& operator=(const WXToggleButtonController&) = delete;

    /// The state's name, also its OEM key prefix; "Unknown" for any other index.
    static const char* stateName(int state);

    void setGraphics(const OEM::Group& group);
    void attach(wxWindow* button);
    void setText(const wxString& text);
    void setValue(bool value);
    bool getValue() const { return FValue; }
    void updateBitmaps();

    /// A copy of picture with the label centred on it in the colour and font; a 32-bit
    /// picture keeps exactly its transparency.
    static wxBitmap composeLabel(const wxBitmap& picture, const wxColour& colour, const wxFont& font,
        const wxString& label);

    wxWindow* button() const { return FButton; }
    bool pushing() const { return FPushing; }
    const wxBitmap& bitmap(int state) const { return FBitmaps.at(state); }
    const wxBitmap& composed(int state) const { return FComposed.at(state); }
    const wxColour& textColor(int state) const { return FTextColors.at(state); }
    const wxFont& font(int state) const { return FFonts.at(state); }

private:
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnLeaveWindow(wxMouseEvent& event);
    void OnClicked(wxCommandEvent& event);

    wxWindow* FButton = nullptr;
    std::array<wxBitmap, StateCount> FComposed;
    std::array<wxBitmap, StateCount> FBitmaps;
    std::array<wxColour, StateCount> FTextColors { wxColour(0, 0, 0), wxColour(0, 0, 0), wxColour(0, 0, 0),
        wxColour(0, 0, 0), wxColour(0, 0, 0), wxColour(0, 0, 0), wxColour(0, 0, 0) };
    std::array<wxFont, StateCount> FFonts;
    wxString FText;
    bool FPushing = false;
    bool FValue = false;
    bool FDirty = false;
    // The value was flipped by the release whose click is still to come.
    bool FFlippedByRelease = false;
};

} // namespace WXUtils
