// DialogSave: the device backup's progress dialog. This build has none yet: run copies
// nothing and answers false.
#pragma once

#include <wx/defs.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include <string>

class wxWindow;

class DialogSave {
public:
    /// Only the parent, the caption and the size are used.
    DialogSave(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
        const wxSize& size, long style);
    /// True when the selected device was copied completely into the file at the path.
    bool run(const std::string& targetPath);
};
