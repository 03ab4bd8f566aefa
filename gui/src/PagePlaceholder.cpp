#include "gui/src/PagePlaceholder.h"

#include "gui/src/KNController.h"

wxIMPLEMENT_CLASS(PagePlaceholder, BasePage);

PagePlaceholder::PagePlaceholder(wxWindow* parent, int index, const wxSize& size)
    : FIndex(index)
{
    // The ids the pages have: 10200 for page 1, 10400 for the device page, and so on.
    static const wxWindowID ids[] = { 10100, 10200, 10400, 10300, 10500, 10600, 10700 };
    BasePage::Create(
        parent, index >= 0 && index <= 6 ? ids[index] : wxID_ANY, wxDefaultPosition, size, wxTAB_TRAVERSAL);
    SetName("Page" + KNController::pageName(index));
}

void PagePlaceholder::CreateControls() { KNController::instance->applyControlStyle(this, "Main"); }
