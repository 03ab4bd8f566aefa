// The OEM look helpers: fonts, pictures and colours of the product configuration as toolkit
// objects. Stateless; every call reads the OEM tree afresh.
#pragma once

#include <wx/animate.h>
#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/font.h>

#include <cstdint>
#include <map>
#include <string>

class wxAnimationCtrl;
class wxAnyButton;
class wxImageList;
class wxStaticBitmap;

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

/// The animation (GIF or ANI, detected from the data) in a non-empty blob value; an empty
/// animation otherwise. Data that does not load gives an animation that is not valid.
wxAnimation animationFromOEM(const OEM::Value& value);

/// The animation of the value, when valid, becomes the control's; true when set.
bool setAnimationFromOEM(wxAnimationCtrl& control, const OEM::Value& value);
/// "Animation" as above and the picture "Idle", when valid, as the inactive bitmap; the number
/// of the two that were set.
int setAnimationCtrlFromOEM(wxAnimationCtrl& control, const OEM::Group& group);
/// The picture of the value, when valid, becomes the button's normal picture; true when set.
bool setButtonBitmapFromOEM(wxAnyButton& button, const OEM::Value& value);
/// "Default" (normal), "Disabled", "Hover" (current), "Selected" (pressed) and "Focus", each
/// when present; a missing or undecodable "Hover", "Selected" or "Focus" takes the "Default"
/// picture instead, uncounted. The number of keys whose own picture was applied.
int setButtonBitmapsFromOEM(wxAnyButton& button, const OEM::Group& group);
/// The picture of the value, when valid, becomes the static bitmap's; true when set.
bool setStaticBitmapFromOEM(wxStaticBitmap& bitmap, const OEM::Value& value);
/// As above with the group's "Image"; false without it or when it is not valid.
bool setStaticBitmapImageFromOEM(wxStaticBitmap& bitmap, const OEM::Group& group);
/// For each name in key order: the index the picture of that name got in the list, or -1
/// when the group has no decodable non-empty blob of that name. True only when every name got
/// a picture (an empty map gives true).
bool imageListFromOEM(std::map<std::string, int>& indexes, wxImageList& list, const OEM::Group& group);

/// An OEM colour (int32 0x00BBGGRR, always opaque; other types read as -1, white).
wxColour colourFromOEM(const OEM::Value& value);
wxColour colourFromOEM(int32_t value);

} // namespace WXUtils
