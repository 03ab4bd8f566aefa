// WXUtils::WXThumbnailsEventHandler: the one listener of a thumbnail strip. The strip reports
// every change of its visible range, selection, check marks and hover, and asks before it
// renames an item.
#pragma once

#include <wx/string.h>

namespace WXUtils {

class WXThumbnails;

class WXThumbnailsEventHandler {
public:
    virtual ~WXThumbnailsEventHandler() = default;

    /// The scroll offset changed, or the strip was resized.
    virtual void onVisibleRangeChanged(WXThumbnails* strip) = 0;
    /// The selection changed; -1 when nothing is selected.
    virtual void onSelectionChanged(WXThumbnails* strip, int index) = 0;
    /// The item's check mark was inverted by the user.
    virtual void onCheckChanged(WXThumbnails* strip, int index) = 0;
    /// The hover moved; -1 when the mouse is over no item.
    virtual void onHoverChanged(WXThumbnails* strip, int index) = 0;
    /// Whether the item may take the name; asked on every change of the rename editor's text
    /// and once at the commit.
    virtual bool canRename(WXThumbnails* strip, int index, const wxString& name) = 0;
    /// The item's label already holds the accepted name.
    virtual void rename(WXThumbnails* strip, int index) = 0;
};

} // namespace WXUtils
