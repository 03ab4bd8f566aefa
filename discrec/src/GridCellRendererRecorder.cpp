/*
 * Chooses the style and content of a recorder row. describeRow asks the owner's callback for the
 * variables first and sets icon and line name only for a known recorder.
 */
#include "discrec/src/GridCellRendererRecorder.h"

#include "application/src/OEM/Group.h"
#include "gui/appgui/src/GUIController.h"
#include "gui/wxutils/src/OEMLook.h"

std::string GridCellRendererRecorder::styleName(const wxGrid& grid, bool selected) const
{
    std::string style = selected ? "RecorderListSelection" : "RecorderList";
    // Appended last, so a selected row in a disabled grid uses "RecorderListSelectionDisabled".
    if (!grid.IsEnabled())
        style += "Disabled";
    return style;
}

bool GridCellRendererRecorder::describeRow(const std::string& key, Row& row) const
{
    if (!FRecorders || !FRecorders(key, row.FVariables))
        return false;
    Application::GUIController* controller = Application::GUIController::instance;
    const char* const icon = "UI/Config/RecorderList/CDIcon";
    // The icon is optional: without a controller or a configured value the row shows its lines
    // only.
    if (controller && controller->getOEM().hasValue(icon))
        row.FIcon = WXUtils::bitmapFromOEM(controller->getOEM().value(icon));
    row.FLineName = "RecorderLine";
    return true;
}
