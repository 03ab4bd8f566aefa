/*
 * Builds the pictures for a picture button's states and readies the button to show them. Labels
 * are composed off screen through a memory context, with the picture's alpha put back afterwards,
 * and the focus mark is written pixel by pixel into an image. setSlots calls focusMarked itself,
 * so callers pass the plain picture.
 */
#include "gui/wxutils/src/ButtonLook.h"

#include "gui/wxutils/linux/src/GTKLook.h"

#include <wx/anybutton.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <cstring>

namespace WXUtils::ButtonLook {

void prepare(wxWindow& button)
{
    // Both conditions must hold: a bordered button, or a window of another kind, keeps the
    // toolkit's look and its focus on click.
    if (dynamic_cast<wxAnyButton*>(&button) && button.HasFlag(wxBORDER_NONE)) {
        Linux::flattenButton(button);
        Linux::keepFocusOnClick(button);
    }
}

void describe(wxWindow& button, const wxString& text)
{
    button.SetToolTip(text);
    Linux::setAccessibleName(button, text);
}

wxSize textExtent(const wxFont& font, const wxString& label)
{
    // The context needs a bitmap selected into it before it can measure text.
    wxBitmap scratch(1, 1, 32);
    wxMemoryDC dc(scratch);
    if (font.IsOk())
        dc.SetFont(font);
    return dc.GetTextExtent(label);
}

wxBitmap composeLabel(const wxBitmap& picture, const wxColour& colour, const wxFont& font, const wxString& label,
    const std::function<wxPoint(wxDC&, wxSize)>& place)
{
    const int width = picture.GetWidth();
    const int height = picture.GetHeight();
    if (width <= 0 || height <= 0)
        return picture;
    wxBitmap result(width, height, picture.GetDepth());
    {
        // The block ends the context, which releases the bitmap before it is converted below.
        wxMemoryDC dc(result);
        dc.SetPen(*wxBLACK_PEN);
        dc.SetBrush(*wxBLACK_BRUSH);
        dc.DrawRectangle(0, 0, width, height);
        dc.DrawBitmap(picture, 0, 0, false);
        if (font.IsOk())
            dc.SetFont(font);
        dc.SetTextForeground(colour);
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawText(label, place(dc, wxSize(width, height)));
    }
    if (picture.GetDepth() != 32)
        return result;
    const wxImage source = picture.ConvertToImage();
    if (!source.HasAlpha())
        return result;
    wxImage composed = result.ConvertToImage();
    if (!composed.HasAlpha())
        composed.InitAlpha();
    // One byte per pixel, and both images have the picture's size. Label pixels take the picture's
    // alpha too, so a label over a clear area stays invisible.
    std::memcpy(composed.GetAlpha(), source.GetAlpha(), size_t(width) * size_t(height));
    return wxBitmap(composed, 32);
}

wxBitmap focusMarked(const wxBitmap& picture)
{
    // At 8 x 8 the two frames leave 4 x 4 pixels of the picture.
    const int width = picture.GetWidth();
    const int height = picture.GetHeight();
    // Too small for a frame that leaves the picture seen inside it.
    if (width < 8 || height < 8)
        return picture;
    wxImage image = picture.ConvertToImage();
    if (!image.HasAlpha())
        image.InitAlpha();
    // Dashes of three, dark outside and light inside: one of them stands out on any colour.
    const auto frame = [&](int inset, unsigned char shade, unsigned char other) {
        const auto put = [&](int x, int y, int along) {
            // Positions 0 to 2 take shade, 3 to 5 other, 6 to 8 shade again. Position counts from
            // the picture's edge, not from the inset, so both frames switch together and stay
            // opposite.
            const unsigned char value = (along / 3) % 2 ? other : shade;
            image.SetRGB(x, y, value, value, value);
            image.SetAlpha(x, y, 255);
        };
        for (int x = inset; x < width - inset; ++x) {
            put(x, inset, x);
            put(x, height - 1 - inset, x);
        }
        for (int y = inset; y < height - inset; ++y) {
            put(inset, y, y);
            put(width - 1 - inset, y, y);
        }
    };
    frame(0, 0, 255);
    frame(1, 255, 0);
    return wxBitmap(image, 32);
}

void setSlots(wxAnyButton& button, const wxBitmap& picture, const wxBitmap& current)
{
    button.SetBitmapLabel(picture);
    button.SetBitmapPressed(picture);
    button.SetBitmapFocus(focusMarked(picture));
    // Without a valid picture this slot is not touched.
    if (current.IsOk())
        button.SetBitmapCurrent(current);
}

} // namespace WXUtils::ButtonLook
