/*
 * Decodes the embedded PNG at each call and copies it into an icon, which stays empty if decoding
 * fails.
 */
#include "gui/src/KN5Icon.h"

#include <wx/bitmap.h>

#include <cstddef>

namespace {
// The PNG of gui/res/KN5.png (generated).
#include "KN5IconData.inc"
} // namespace

wxIcon KN5Icon::icon()
{
    wxIcon icon;
    const wxBitmap bitmap = wxBitmap::NewFromPNGData(KN5IconPNG, sizeof KN5IconPNG);
    if (bitmap.IsOk())
        icon.CopyFromBitmap(bitmap);
    return icon;
}
