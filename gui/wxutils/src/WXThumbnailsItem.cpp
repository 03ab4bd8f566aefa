// WXUtils::WXThumbnailsItem.
#include "gui/wxutils/src/WXThumbnailsItem.h"

#include "gui/wxutils/src/WXThumbnails.h"

// A thumbnail's setters store the new value, then ask the owning strip for a repaint if the item
// is in view.
wxIMPLEMENT_CLASS(WXUtils::WXThumbnailsItem, wxObject);

using namespace WXUtils;

WXThumbnailsItem::WXThumbnailsItem(WXThumbnails* owner, int index, const wxString& label)
    : FIndex(index)
    , FOwner(owner)
    , FLabel(label)
{
}

void WXThumbnailsItem::setBitmap(const wxBitmap& bitmap)
{
    FBitmap = bitmap;
    repaintWhenVisible();
}

void WXThumbnailsItem::setLabel(const wxString& label)
{
    FLabel = label;
    repaintWhenVisible();
}

void WXThumbnailsItem::setChecked(bool checked)
{
    // An unchanged mark returns early, so setting the same value again costs no repaint.
    if (checked == FChecked)
        return;
    FChecked = checked;
    if (FOwner && FOwner->getShowCheckBoxes())
        repaintWhenVisible();
}

void WXThumbnailsItem::repaintWhenVisible()
{
    // An item without an owner just keeps its new data; one scrolled out of view leaves the
    // strip's buffer as it is.
    if (FOwner && FOwner->isItemVisible(this))
        FOwner->invalidate();
}
