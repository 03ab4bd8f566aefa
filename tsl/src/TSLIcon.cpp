/*
 * Decodes the embedded PNG into an icon at each call; a failed decode returns the icon still
 * empty.
 */
#include "tsl/src/TSLIcon.h"

#include <wx/bitmap.h>

#include <cstddef>

namespace {
// The PNG of gui/res/TSL.png (generated).
#include "TSLIconData.inc"
} // namespace

wxIcon TSLIcon::icon()
{
    wxIcon icon;
    const wxBitmap bitmap = wxBitmap::NewFromPNGData(TSLIconPNG, sizeof TSLIconPNG);
    if (bitmap.IsOk())
        icon.CopyFromBitmap(bitmap);
    return icon;
}
