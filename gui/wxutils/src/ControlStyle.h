// Applying an OEM style group to a window: font, colours, fixed sizes, and the look of the
// shared widgets and grids. The GUI controller finds the style group and the forced face
// names (its translation first, then the product configuration) and calls these.
#pragma once

#include <string>
#include <vector>

class wxFont;
class wxWindow;

namespace OEM {
class Group;
} // namespace OEM

namespace WXUtils {

/// The first candidate face name that the system knows replaces the font's face; empty
/// candidates are skipped; none known leaves the font unchanged.
void applyForcedFontName(wxFont& font, const std::vector<std::string>& faceNames);

/// Styles the window from the group. A required entry of the window's kind that is missing
/// throws OEM::OEMError (gradient and circle colours, thicknesses, state pictures).
void applyControlStyle(wxWindow& window, const OEM::Group& style, const std::vector<std::string>& forcedFaceNames);

} // namespace WXUtils
