// What the two button controllers share: labels drawn into state pictures and the pictures
// handed to a button's state slots.
#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/font.h>
#include <wx/gdicmn.h>

#include <functional>

class wxAnyButton;
class wxDC;
class wxWindow;

namespace WXUtils::ButtonLook {

/// A picture button shows only its pictures: no frame or shading of the platform around them,
/// and its own mark where it has the keyboard. A click leaves the keyboard where it was: a
/// window the button opens gives it back there, and Return does not press the button again.
void prepare(wxWindow& button);

/// What a picture button does, in words: its tooltip and the name screen readers give it.
void describe(wxWindow& button, const wxString& text);

/// The label's size in the font, measured on a 1 x 1 32-bit bitmap.
wxSize textExtent(const wxFont& font, const wxString& label);

/// A copy of picture on opaque black with the label drawn where place says (given the context,
/// with the font selected, and the picture's size); a 32-bit picture's alpha is copied over,
/// so the copy is exactly as transparent as the picture.
wxBitmap composeLabel(const wxBitmap& picture, const wxColour& colour, const wxFont& font, const wxString& label,
    const std::function<wxPoint(wxDC&, wxSize)>& place);

/// A copy of picture with the mark of the keyboard's focus: a dark and a light frame just
/// inside its edge, seen on any picture and any background, opaque where a picture is clear.
wxBitmap focusMarked(const wxBitmap& picture);

/// The picture goes to the normal and pressed slots, with the focus mark to the focused one;
/// current, when valid, to the current (mouse over) slot.
void setSlots(wxAnyButton& button, const wxBitmap& picture, const wxBitmap& current);

} // namespace WXUtils::ButtonLook
