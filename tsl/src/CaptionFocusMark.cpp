#include "tsl/src/CaptionFocusMark.h"

#include <wx/stattext.h>
#include <wx/weakref.h>

namespace TSL {

void markFocusOnCaption(wxWindow& button, wxStaticText& caption)
{
    const wxWeakRef<wxStaticText> label = &caption;
    const auto mark = [label](wxFocusEvent& event) {
        event.Skip();
        if (!label)
            return;
        // Set on the font the caption has now: a style applied later keeps its own face and size.
        wxFont font = label->GetFont();
        font.SetUnderlined(event.GetEventType() == wxEVT_SET_FOCUS);
        label->SetFont(font);
        label->Refresh();
    };
    button.Bind(wxEVT_SET_FOCUS, mark);
    button.Bind(wxEVT_KILL_FOCUS, mark);
}

bool captionMarked(const wxStaticText& caption) { return caption.GetFont().GetUnderlined(); }

} // namespace TSL
