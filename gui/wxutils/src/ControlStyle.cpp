/*
 * Turns an OEM style group into wx settings on one window. Font, colours and fixed size come first
 * and suit any window; dynamic_cast then picks the extra entries for picture buttons, gradient and
 * circle panels, state indicators and grids. Optional entries are checked before use, while those
 * a panel or indicator needs are read directly. The grid part reads back the font and background
 * set earlier, so it must stay behind them.
 */
#include "gui/wxutils/src/ControlStyle.h"

#include "gui/wxutils/src/CirclePanel.h"
#include "gui/wxutils/src/GradientPanel.h"
#include "gui/wxutils/src/OEMLook.h"
#include "gui/wxutils/src/StateIndicator.h"

#include "application/src/OEM/Group.h"
#include "application/src/OEM/Value.h"

#include <wx/anybutton.h>
#include <wx/grid.h>

namespace WXUtils {

namespace {
    // Gives -1 for an absent key, which wx size arguments take as unspecified.
    int intOf(const OEM::Group& style, const char* key)
    {
        return style.hasValue(key) ? style.value(key).content().asInt() : -1;
    }
} // namespace

void applyForcedFontName(wxFont& font, const std::vector<std::string>& faceNames)
{
    for (const std::string& name : faceNames) {
        if (name.empty())
            continue;
        // The face is tried on a copy, because a failed SetFaceName may leave the font altered.
        wxFont copy = font;
        if (copy.SetFaceName(wxString::FromUTF8(name)) && copy.IsOk()) {
            font = copy;
            return;
        }
    }
}

void applyControlStyle(wxWindow& window, const OEM::Group& style, const std::vector<std::string>& forcedFaceNames)
{
    wxFont font = window.GetFont();
    if (style.hasGroup("Font"))
        font = fontFromOEM(style.group("Font"));
    // Runs after the style's font is chosen, so a forced face replaces the style's own face.
    applyForcedFontName(font, forcedFaceNames);
    window.SetFont(font);

    if (style.hasValue("BackgroundColor"))
        window.SetBackgroundColour(colourFromOEM(style.value("BackgroundColor")));
    if (style.hasValue("TextColor"))
        window.SetForegroundColour(colourFromOEM(style.value("TextColor")));

    if (style.hasValue("FixedHeight") || style.hasValue("FixedWidth")) {
        const int height = intOf(style, "FixedHeight");
        const int width = intOf(style, "FixedWidth");
        // With FixedHeight 40 and no FixedWidth, width is -1: the window keeps its current width
        // and only the height is pinned, minimum and maximum both being 40.
        window.SetSize(-1, -1, width, height, wxSIZE_USE_EXISTING);
        window.SetMinSize(wxSize(width, height));
        window.SetMaxSize(wxSize(width, height));
    }

    if (auto* button = dynamic_cast<wxAnyButton*>(&window); button && button->GetBitmapCurrent().IsOk()) {
        button->SetBitmapPosition(wxTOP);
        // wxBU_NOTEXT would hide the label that belongs under the picture.
        button->SetWindowStyleFlag(button->GetWindowStyleFlag() & ~long(wxBU_NOTEXT));
        if (style.hasValue("BitmapMargin"))
            button->SetBitmapMargins(0, intOf(style, "BitmapMargin"));
    }

    if (auto* gradient = dynamic_cast<GradientPanel*>(&window)) {
        // When one of these reads throws, font, colours and size are already applied and the
        // closing Refresh is not reached.
        gradient->setGradientStartColor(colourFromOEM(style.value("GradientStartColor")));
        gradient->setGradientEndColor(colourFromOEM(style.value("GradientEndColor")));
        // Falls back to a horizontal gradient, because the panel's initial gsBackground would
        // ignore both colours just set.
        gradient->setGradientStyle(style.hasValue("GradientStyle") ? intOf(style, "GradientStyle") : GradientPanel::gsHorizontal);
    }

    if (auto* circle = dynamic_cast<CirclePanel*>(&window)) {
        circle->setRingColor(colourFromOEM(style.value("RingColor")));
        circle->setCircleColor(colourFromOEM(style.value("CircleColor")));
        circle->setBorderThickness(style.value("BorderThickness").content().asInt());
        circle->setRingThickness(style.value("RingThickness").content().asInt());
    }

    if (auto* indicator = dynamic_cast<StateIndicator*>(&window)) {
        indicator->setOnImage(bitmapFromOEM(style.value("OnImage")));
        indicator->setOffImage(bitmapFromOEM(style.value("OffImage")));
    }

    if (auto* grid = dynamic_cast<wxGrid*>(&window)) {
        if (style.hasGroup("HeaderFont"))
            grid->SetLabelFont(fontFromOEM(style.group("HeaderFont")));
        if (style.hasValue("HeaderTextColor"))
            grid->SetLabelTextColour(colourFromOEM(style.value("HeaderTextColor")));
        if (style.hasValue("HeaderBackgroundColor"))
            grid->SetLabelBackgroundColour(colourFromOEM(style.value("HeaderBackgroundColor")));
        if (style.hasValue("GridLineColor"))
            grid->SetGridLineColour(colourFromOEM(style.value("GridLineColor")));
        if (style.hasValue("TextColor"))
            grid->SetDefaultCellTextColour(colourFromOEM(style.value("TextColor")));
        grid->SetDefaultCellFont(window.GetFont());
        grid->SetDefaultCellBackgroundColour(window.GetBackgroundColour());
        // Passing true also resizes the rows that already exist.
        if (style.hasValue("CellHeight"))
            grid->SetDefaultRowSize(intOf(style, "CellHeight"), true);
        if (style.hasValue("HeaderHeight"))
            grid->SetColLabelSize(intOf(style, "HeaderHeight"));
    }

    window.Refresh(true);
}

} // namespace WXUtils
