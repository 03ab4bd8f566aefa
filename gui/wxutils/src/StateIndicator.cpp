/*
 * Paints a label beside one of two bitmaps, chosen by a boolean state. The setters store their
 * value and request a repaint; the paint handler then passes its device context to paintTo, which
 * reads the state, bitmaps, font and label afresh. The best size takes both bitmaps into account,
 * so switching the state does not change it.
 */
#include "gui/wxutils/src/StateIndicator.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>

#include <algorithm>

// Registered under the qualified name, which is what class factories and styles look up.
wxIMPLEMENT_DYNAMIC_CLASS(WXUtils::StateIndicator, wxControl);

namespace WXUtils {

wxBEGIN_EVENT_TABLE(StateIndicator, wxControl)
    EVT_PAINT(StateIndicator::OnPaint)
wxEND_EVENT_TABLE()

StateIndicator::StateIndicator(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& position,
    const wxSize& size, long style, const wxString& name)
{
    Create(parent, id, label, position, size, style, name);
}

bool StateIndicator::Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& position,
    const wxSize& size, long style, const wxString& name)
{
    // The caller's other style bits are kept. Full repaints are needed because the content is
    // centred vertically, so a change of height moves all of it.
    wxControl::Create(parent, id, position, size, (style & ~wxBORDER_MASK) | wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE,
        wxDefaultValidator, name);
    SetLabel(label);
    return true;
}

void StateIndicator::setState(bool state)
{
    FState = state;
    Refresh(true);
}

bool StateIndicator::getState() const { return FState; }

void StateIndicator::setOnImage(const wxBitmap& bitmap)
{
    if (&bitmap != &FOnImage)
        FOnImage = bitmap;
    Refresh(true);
}

void StateIndicator::setOffImage(const wxBitmap& bitmap)
{
    if (&bitmap != &FOffImage)
        FOffImage = bitmap;
    Refresh(true);
}

void StateIndicator::paintTo(wxDC& dc)
{
    const wxBitmap& picture = FState ? FOnImage : FOffImage;
    const int clientHeight = GetClientSize().GetHeight();
    int textX = 2;
    if (picture.IsOk()) {
        // In a client area 20 high, a 16 by 16 picture lands at (2, 2) and the label starts at x =
        // 20. The last argument turns the mask off.
        dc.DrawBitmap(picture, 2, (clientHeight - picture.GetHeight()) / 2, false);
        textX = picture.GetWidth() + 4;
    }
    dc.SetFont(GetFont());
    dc.SetTextForeground(GetForegroundColour());
    const wxString label = GetLabel();
    const wxSize text = dc.GetTextExtent(label);
    dc.DrawText(label, textX, (clientHeight - text.GetHeight()) / 2);
}

void StateIndicator::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    paintTo(dc);
}

wxSize StateIndicator::DoGetBestSize() const
{
    int width = 16;
    int height = 16;
    // Starting from a minimum of 16 by 16, a 32 by 24 picture gives 36 by 24: the extra 4 match
    // the text offset in paintTo. A label 50 wide then makes the width 86.
    for (const wxBitmap* picture : { &FOnImage, &FOffImage }) {
        if (picture->IsOk()) {
            width = std::max(width, picture->GetWidth() + 4);
            height = std::max(height, picture->GetHeight());
        }
    }
    const wxString label = GetLabel();
    if (!label.empty()) {
        wxMemoryDC memory;
        memory.SetFont(GetFont());
        const wxSize text = memory.GetTextExtent(label);
        height = std::max(height, text.GetHeight());
        width += text.GetWidth();
    }
    return wxSize(width, height);
}

} // namespace WXUtils
