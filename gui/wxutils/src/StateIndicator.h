// WXUtils::StateIndicator: one of two pictures (on or off) followed by the control's label.
#pragma once

#include <wx/bitmap.h>
#include <wx/control.h>

namespace WXUtils {

class StateIndicator : public wxControl {
public:
    StateIndicator() = default;
    StateIndicator(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& position = wxDefaultPosition,
        const wxSize& size = wxDefaultSize, long style = 0, const wxString& name = wxT("StateIndicator"));

    /// Always true: the border bits of style are replaced by no border and full repaints.
    bool Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& position = wxDefaultPosition,
        const wxSize& size = wxDefaultSize, long style = 0, const wxString& name = wxT("StateIndicator"));

    virtual void setState(bool state);
    virtual bool getState() const;

    void setOnImage(const wxBitmap& bitmap);
    void setOffImage(const wxBitmap& bitmap);

    /// Draws the picture of the state and the label into dc as a paint would.
    void paintTo(wxDC& dc);

protected:
    wxSize DoGetBestSize() const override;

private:
    void OnPaint(wxPaintEvent& event);

    wxBitmap FOnImage;
    wxBitmap FOffImage;
    bool FState = false;

    wxDECLARE_DYNAMIC_CLASS(StateIndicator);
    wxDECLARE_EVENT_TABLE();
};

} // namespace WXUtils
