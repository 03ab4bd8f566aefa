#include "gui/src/BasePage.h"

wxIMPLEMENT_ABSTRACT_CLASS(BasePage, WXUtils::GradientPanel);

BasePage::BasePage(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style)
{
    Create(parent, id, position, size, style);
}

bool BasePage::Create(
    wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style)
{
    if (!wxPanel::Create(parent, id, position, size, style, "panel"))
        return false;
    SetBackgroundColour(wxColour(0, 255, 0));
    Centre(wxBOTH);
    // A page may keep its controls' events from the frame, but not the keys the frame answers
    // from wherever the focus is on the page (Return as Next).
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        wxWindow* frame = wxGetTopLevelParent(this);
        if (frame && frame != this)
            frame->GetEventHandler()->ProcessEvent(event);
        else
            event.Skip();
    });
    return true;
}
