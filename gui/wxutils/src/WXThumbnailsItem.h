// WXUtils::WXThumbnailsItem: one thumbnail of a strip (picture, label, check mark), owned by
// its strip. Changes repaint the strip when the item is in view.
#pragma once

#include <wx/bitmap.h>
#include <wx/object.h>
#include <wx/string.h>

#include <string>

namespace WXUtils {

class WXThumbnails;

class WXThumbnailsItem : public wxObject {
public:
    /// Free text for the strip's owner; the strip never reads it.
    std::string FKey;

    WXThumbnailsItem(WXThumbnails* owner, int index, const wxString& label);

    /// The item's current position in its strip.
    int getIndex() const { return FIndex; }
    WXThumbnails* getOwner() const { return FOwner; }

    wxBitmap getBitmap() const { return FBitmap; }
    void setBitmap(const wxBitmap& bitmap);
    const wxString& getLabel() const { return FLabel; }
    void setLabel(const wxString& label);
    bool isChecked() const { return FChecked; }
    /// Repaints only where the strip shows check boxes.
    void setChecked(bool checked);

private:
    friend class WXThumbnails;

    void repaintWhenVisible();

    int FIndex;
    wxBitmap FBitmap;
    WXThumbnails* FOwner; // not owned
    wxString FLabel;
    bool FChecked = true;

    wxDECLARE_CLASS(WXThumbnailsItem);
};

} // namespace WXUtils
