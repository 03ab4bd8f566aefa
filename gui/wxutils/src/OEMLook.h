// The OEM look helpers: fonts, pictures and colours of the product configuration as toolkit
// objects. Stateless; every call reads the OEM tree afresh.
#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/font.h>

#include <cstdint>

namespace OEM {
class Group;
class Value;
} // namespace OEM

namespace WXUtils {

/// A font from an OEM font group ("Name", "Size", optional "SizeWin", "Bold", "Italics",
/// "Underline"), its size corrected for the screen's resolution. A missing required key throws
/// OEM::OEMError; a key of another type reads as its default (empty name, -1, false).
wxFont fontFromOEM(const OEM::Group& group);

/// The point size for a screen of the given resolution: unchanged at 96 dpi both ways,
/// otherwise divided by (vertical dpi / 96) in single precision and truncated.
int fontSizeForResolution(int size, int dpiX, int dpiY);

/// The picture in a blob value, detected from its data; a bitmap that is not valid for any
/// other type, an empty blob or data no registered image handler can decode.
wxBitmap bitmapFromOEM(const OEM::Value& value);

/// An OEM colour (int32 0x00BBGGRR, always opaque; other types read as -1, white).
wxColour colourFromOEM(const OEM::Value& value);
wxColour colourFromOEM(int32_t value);

} // namespace WXUtils
