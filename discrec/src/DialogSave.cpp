#include "discrec/src/DialogSave.h"

DialogSave::DialogSave(wxWindow*, wxWindowID, const wxString&, const wxPoint&, const wxSize&, long) { }

bool DialogSave::run(const std::string&) { return false; }
