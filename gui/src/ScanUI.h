// ScanUI: what the scan driver needs of the page that shows the scan.
#pragma once

#include <wx/bitmap.h>

namespace KNApp {
class ScanResultItem;
}
namespace WXUtils {
class WXThumbnails;
}

class ScanUI {
public:
    virtual ~ScanUI() = default;
    /// Shows the item's meta information; null clears it.
    virtual void showItemInfo(KNApp::ScanResultItem* item) = 0;
    /// Takes a copy; the page draws it on its next tick.
    virtual void setPreview(const wxBitmap& bitmap) = 0;
    /// The page's strip, owned by the page.
    virtual WXUtils::WXThumbnails* thumbnails() = 0;
};
