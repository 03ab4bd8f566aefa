// WXUtils::LinkText: a text line that acts as a link: a Tab stop, framed with dots while it has
// the keyboard, whose click, Return or Space sends a wxEVT_BUTTON of its own id.
#pragma once

#include "gui/wxutils/src/TransparentText.h"

class wxFocusEvent;
class wxKeyEvent;
class wxMouseEvent;
class wxPaintEvent;

namespace WXUtils {

class LinkText : public TransparentText {
public:
    LinkText() = default;
    LinkText(wxWindow* parent, wxWindowID id, const wxString& label, const wxString& name = wxT("link"));

    bool AcceptsFocus() const override { return IsEnabled(); }
    bool AcceptsFocusFromKeyboard() const override { return IsEnabled(); }

private:
    void onPaint(wxPaintEvent& event);
    void onFocus(wxFocusEvent& event);
    void onKeyDown(wxKeyEvent& event);
    void onLeftDown(wxMouseEvent& event);
    void activate();

    wxDECLARE_DYNAMIC_CLASS(LinkText);
};

} // namespace WXUtils
