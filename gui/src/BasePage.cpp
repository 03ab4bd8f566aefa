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
    return true;
}
