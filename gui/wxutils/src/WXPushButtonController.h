// WXUtils::WXPushButtonController: gives a picture button its state pictures from an OEM group
// (Normal, Hover, Pushing, Disabled, each falling back to Default), optionally with a label
// drawn into them, and shows the Pushing picture while the left button is held down on it.
// The toolkit button keeps its own hover, focus, disabled and click handling.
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

class WXPushButtonController : public wxEvtHandler {
public:
    enum EState : int { psNormal = 0, psHover = 1, psPushing = 2, psDisabled = 3 };

    WXPushButtonController() = default;
    ~WXPushButtonController() override;
    WXPushButtonController(const WXPushButtonController&) = delete;
    WXPushButtonController& operator=(const WXPushButtonController&) = delete;

    void setGraphics(const OEM::Group& group);
    /// Follows the window's left button and leaving from now on; none detaches.
    void attach(wxWindow* button);
    void setText(const wxString& text);
    /// Hands the pictures of the present state to the attached button, composing them first
    /// when the pictures or the label changed.
    void updateBitmaps();

    /// A copy of picture with the label drawn at (x, y) in the colour and font; a 32-bit
    /// picture keeps exactly its transparency.
    static wxBitmap composeLabel(const wxBitmap& picture, const wxColour& colour, const wxFont& font,
        const wxString& label, int x, int y);

    wxWindow* button() const { return FButton; }
    bool pushing() const { return FPushing; }
    const wxBitmap& bitmap(int state) const { return FBitmaps.at(state); }
    const wxBitmap& composed(int state) const { return FComposed.at(state); }
    const wxColour& textColor(int state) const { return FTextColors.at(state); }
    int textCenterX() const { return FTextCenterX; }
    int textCenterY() const { return FTextCenterY; }

private:
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnLeaveWindow(wxMouseEvent& event);

    wxWindow* FButton = nullptr;
    std::array<wxBitmap, 4> FBitmaps;
    std::array<wxBitmap, 4> FComposed;
    std::array<wxColour, 4> FTextColors;
    int FTextCenterX = 0;
    int FTextCenterY = 0;
    bool FPushing = false;
    bool FDirty = false;
    wxString FText;
};

} // namespace WXUtils
