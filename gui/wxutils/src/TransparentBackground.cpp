#include "gui/wxutils/src/TransparentBackground.h"

#include <wx/dcmemory.h>
#include <wx/event.h>
#include <wx/window.h>

#include <algorithm>

namespace WXUtils {

void TransparentBackground::requestBackground(wxWindow& window, wxDC& dc)
{
    // The window's plain colour first: a window that does not answer the request shows it.
    dc.SetBackground(wxBrush(window.GetBackgroundColour()));
    dc.Clear();
    wxEraseEvent request(window.GetId(), &dc);
    request.SetEventObject(&window);
    window.GetEventHandler()->ProcessEvent(request);
}

void TransparentBackground::paint(wxDC& dc, bool force)
{
    wxWindow* parent = FOwner->GetParent();
    if (!parent)
        return;
    const wxRect parentRect(parent->GetClientAreaOrigin(), parent->GetClientSize());
    const wxRect ownRect(FOwner->GetPosition(), FOwner->GetSize());
    if (ownRect.x < 0 || ownRect.y < 0)
        return;

    if (!FCache.IsOk() || parentRect != FParentRect || ownRect != FOwnRect || force) {
        // The right and bottom edges of the part of the owner inside the parent's client area.
        const int64_t width = int64_t(std::min(ownRect.GetRight(), parentRect.GetRight())) + 1;
        const int64_t height = int64_t(std::min(ownRect.GetBottom(), parentRect.GetBottom())) + 1;
        // An owner wholly outside the parent's client area has nothing behind it to show.
        if (width <= 0 || height <= 0 || ownRect.width <= 0 || ownRect.height <= 0)
            return;
        wxBitmap cache(int(width), int(height), wxBITMAP_SCREEN_DEPTH);
        if (!cache.IsOk())
            return;
        {
            wxMemoryDC memory(cache);
            memory.SetClippingRegion(ownRect);
            requestBackground(*parent, memory);
        }
        FCache = cache;
        FParentRect = parentRect;
        FOwnRect = ownRect;
    }

    // Only what the cache holds: the owner may reach past the parent's client area.
    const int copyWidth = std::min(ownRect.width, FCache.GetWidth() - FOwnRect.x);
    const int copyHeight = std::min(ownRect.height, FCache.GetHeight() - FOwnRect.y);
    if (copyWidth <= 0 || copyHeight <= 0)
        return;
    wxMemoryDC memory(FCache);
    dc.Blit(FOwner->GetClientAreaOrigin(), wxSize(copyWidth, copyHeight), &memory, FOwnRect.GetPosition(), wxCOPY, false);
}

} // namespace WXUtils
