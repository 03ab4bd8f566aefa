#include "gui/wxutils/src/LinkText.h"

#include <wx/dcclient.h>
#include <wx/pen.h>

wxIMPLEMENT_DYNAMIC_CLASS(WXUtils::LinkText, WXUtils::TransparentText);

namespace WXUtils {

LinkText::LinkText(wxWindow* parent, wxWindowID id, const wxString& label, const wxString& name)
{
    // Made here, not by the text's constructor: the toolkit asks at creation whether the window
    // takes the keyboard, and keeps a text out of the Tab order for good.
    Create(parent, id, label, wxDefaultPosition, wxDefaultSize, 0, name);
    // Before the text's own handlers, which would paint the text alone.
    Bind(wxEVT_PAINT, &LinkText::onPaint, this);
    Bind(wxEVT_SET_FOCUS, &LinkText::onFocus, this);
    Bind(wxEVT_KILL_FOCUS, &LinkText::onFocus, this);
    Bind(wxEVT_KEY_DOWN, &LinkText::onKeyDown, this);
    Bind(wxEVT_LEFT_DOWN, &LinkText::onLeftDown, this);
}

void LinkText::onPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    const wxRect area(GetClientAreaOrigin(), GetClientSize());
    drawText(dc, area);
    if (HasFocus()) {
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.SetPen(wxPen(GetForegroundColour(), 1, wxPENSTYLE_DOT));
        dc.DrawRectangle(area);
    }
}

void LinkText::onFocus(wxFocusEvent& event)
{
    event.Skip();
    Refresh();
}

void LinkText::onKeyDown(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    if (!event.HasAnyModifiers()
        && (key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_SPACE || key == WXK_NUMPAD_SPACE)) {
        activate();
        return;
    }
    event.Skip();
}

void LinkText::onLeftDown(wxMouseEvent& event)
{
    event.Skip();
    activate();
}

void LinkText::activate()
{
    wxCommandEvent press(wxEVT_BUTTON, GetId());
    press.SetEventObject(this);
    // After the key or click: the handler may open a window.
    GetEventHandler()->AddPendingEvent(press);
}

} // namespace WXUtils
