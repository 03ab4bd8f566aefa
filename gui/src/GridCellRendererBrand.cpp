/*
 * Builds a brand row from the cell's key alone: describeRow refuses no key, so "X" gives the line
 * name "XLine".
 */
#include "gui/src/GridCellRendererBrand.h"

#include "recovery/src/KNApp/KNBaseController.h"

std::string GridCellRendererBrand::styleName(const wxGrid&, bool selected) const
{
    return selected ? "BrandListSelection" : "BrandList";
}

bool GridCellRendererBrand::describeRow(const std::string& key, Row& row) const
{
    row.FIcon = KNApp::KNBaseController::getBrandBitmap(key);
    row.FLineName = key + "Line";
    return true;
}
