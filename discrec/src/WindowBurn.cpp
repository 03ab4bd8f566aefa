#include "discrec/src/WindowBurn.h"

WindowBurn::WindowBurn(wxWindow*, const wxString&, const wxSize&) { }

bool WindowBurn::run() { return false; }
