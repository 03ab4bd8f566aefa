/*
 * Greets the user and, where the OEM setting asks for it, takes a customer name. The constructor
 * builds the widgets empty, CreateControls styles them and shows or hides the name row, and
 * updateTexts fills in the wording. Each edit of the field goes through onCustomerNameChanged,
 * which refreshes the wizard's buttons and stores the name in the controller. isNextEnabled
 * applies the same trimming and the same test to the field, so Next opens for exactly those names
 * that are stored.
 */
#include "gui/src/PageWelcome.h"

#include "application/src/OEM/Group.h"
#include "application/src/OEM/Value.h"
#include "foundation/src/Files/PathText.h"
#include "gui/src/KNController.h"
#include "gui/src/WindowMain.h"
#include "gui/wxutils/src/OEMLook.h"
#include "gui/wxutils/src/TransparentBitmap.h"
#include "gui/wxutils/src/TransparentText.h"

#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

// Declared without dynamic creation: the class has no default constructor, so it cannot be made by
// name.
wxIMPLEMENT_CLASS(PageWelcome, BasePage);

wxBEGIN_EVENT_TABLE(PageWelcome, BasePage)
    EVT_TEXT(PageWelcome::CustomerFieldId, PageWelcome::onCustomerNameChanged) wxEND_EVENT_TABLE()

        PageWelcome::PageWelcome(wxWindow* parent, wxWindowID, const wxPoint&, const wxSize& size, long)
{
    BasePage::Create(parent, PageId, wxDefaultPosition, size, wxTAB_TRAVERSAL);

    FLogo = new WXUtils::TransparentBitmap(
        this, wxID_STATIC, wxNullBitmap, wxDefaultPosition, wxDefaultSize, 0, "staticBitmap");
    FTitle = new WXUtils::TransparentText(
        this, wxID_STATIC, "Static text", wxDefaultPosition, wxDefaultSize, 0x900);
    FSubTitle = new WXUtils::TransparentText(
        this, wxID_STATIC, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0x900);
    FDescription = new WXUtils::TransparentText(this, wxID_STATIC, wxEmptyString);
    // The fixed width is kept whatever text updateTexts sets, so the field beside it does not
    // shift with the language.
    FCustomerLabel = new WXUtils::TransparentText(
        this, wxID_STATIC, wxEmptyString, wxDefaultPosition, wxSize(200, -1), wxST_NO_AUTORESIZE);
    FCustomerField = new wxTextCtrl(this, CustomerFieldId, wxEmptyString, wxDefaultPosition, wxSize(200, -1),
        0, wxDefaultValidator, "text");
    FStartText = new WXUtils::TransparentText(this, wxID_STATIC, wxEmptyString);

    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    SetSizer(sizer);
    auto* logoBox = new wxBoxSizer(wxVERTICAL);
    logoBox->Add(FLogo, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    sizer->Add(logoBox, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    auto* textBox = new wxBoxSizer(wxVERTICAL);
    sizer->Add(textBox, 1, wxEXPAND | wxALL, 5);
    textBox->Add(FTitle, 0, wxEXPAND | wxALL, 5);
    textBox->Add(FSubTitle, 0, wxEXPAND | wxALL, 5);
    textBox->Add(5, 5, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    // This and the start text both have proportion 1, so they share the spare height equally.
    textBox->Add(FDescription, 1, wxEXPAND | wxALL, 5);
    textBox->Add(5, 5, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    // Label and field have a sizer of their own. Sizers give hidden windows no room, so the row
    // closes up when CreateControls hides both.
    auto* customerBox = new wxBoxSizer(wxHORIZONTAL);
    customerBox->Add(FCustomerLabel, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    customerBox->Add(FCustomerField, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    textBox->Add(customerBox, 0, wxEXPAND | wxTOP | wxBOTTOM, 5);
    textBox->Add(FStartText, 1, wxEXPAND | wxALL, 5);
    textBox->Add(5, 5, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
}

// Only a bool that is true turns the name on; a value of another type counts as off, and asBool is
// not called on it.
bool PageWelcome::customerNameEnabled()
{
    const OEM::Variant& value
        = KNController::instance->getOEM().value("Settings/CustomerNameEnabled").content();
    return value.type() == OEM::vtBool && value.asBool();
}

void PageWelcome::CreateControls()
{
    KNController& controller = *KNController::instance;
    controller.applyControlStyle(this, "Main");
    controller.applyControlStyle(FTitle, "GenericTitle");
    controller.applyControlStyle(FSubTitle, "WelcomeSubTitle");
    for (wxWindow* window : { static_cast<wxWindow*>(FDescription), static_cast<wxWindow*>(FStartText),
             static_cast<wxWindow*>(FCustomerLabel), static_cast<wxWindow*>(FCustomerField) })
        controller.applyControlStyle(window, "GenericText");
    // Layout has to come after the logo and the visibility are set, as both change the room the
    // sizers hand out.
    FLogo->SetBitmap(WXUtils::bitmapFromOEM(controller.getOEM().value("UI/Graphics/PageWelcome/Logo")));
    const bool customer = customerNameEnabled();
    FCustomerLabel->Show(customer);
    FCustomerField->Show(customer);
    Layout();
}

void PageWelcome::updateTexts()
{
    KNController& controller = *KNController::instance;
    auto text = [&](const char* id) { return controller.text(id); };
    FTitle->SetLabel(text("PageWelcome.Title"));
    FSubTitle->SetLabel(text("PageWelcome.SubTitle"));
    FDescription->SetLabel(text("PageWelcome.DescriptionText"));
    FStartText->SetLabel(text("PageWelcome.StartText"));
    FCustomerLabel->SetLabel(text("PageWelcome.CustomerName"));
    Layout();
}

// Only the right end is trimmed: "  Job 7  " becomes "  Job 7". A text of nothing but white space
// becomes empty, which isUsableName refuses.
wxString PageWelcome::trimmedName(const wxString& text)
{
    wxString name = text;
    name.Trim(true);
    return name;
}

bool PageWelcome::isUsableName(const wxString& name)
{
    // The name becomes a folder below the save folder: "..", "." or a '/' would leave it.
    return !name.empty() && Files::isValidFileName(name.utf8_string());
}

// When the name is not asked for, the hidden field is ignored; it would be empty and would block
// the wizard.
bool PageWelcome::isNextEnabled()
{
    if (!customerNameEnabled())
        return true;
    return isUsableName(trimmedName(FCustomerField->GetValue()));
}

// Runs on each change of the text. isNextEnabled reads the field, not the stored name, so its
// answer is already right when the buttons are updated before the name is stored.
void PageWelcome::onCustomerNameChanged(wxCommandEvent& event)
{
    event.Skip();
    KNController& controller = *KNController::instance;
    // There may be no main window; then only the button update is left out and the name is still
    // handled.
    if (WindowMain* window = controller.mainWindow())
        window->updateButtons();
    updateControls();
    // Only a name the folder can take is stored; anything else leaves the default folder.
    const wxString name = trimmedName(FCustomerField->GetValue());
    // An unusable name clears one stored earlier: after "Job" the controller holds "Job", and
    // after "Job/" it holds the empty string.
    controller.setCustomerName(isUsableName(name) ? name.utf8_string() : std::string());
}
