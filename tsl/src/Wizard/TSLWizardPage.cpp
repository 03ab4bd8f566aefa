/*
 * Builds the frame that wizard pages share and keeps its texts current. A page first calls
 * createFrame, then adds rows, labels and controls to the content panel, and binds an operation,
 * which also looks up the device. updateFrameTexts then reads both, sets the translated texts,
 * widens the choices and wraps header and footer. A size change of the outer panel leads back to
 * the virtual updateTexts, so a page can set and wrap its texts again for the new width.
 */
#include "tsl/src/Wizard/TSLWizardPage.h"

#include "application/src/VariableSet.h"
#include "foundation/src/Utils/UTFConversion.h"
#include "tsl/src/Operation/Operation.h"
#include "tsl/src/TSLController.h"
#include "tsl/src/TSLDevice.h"

#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <exception>

namespace TSL {

wxIMPLEMENT_DYNAMIC_CLASS(TSLWizardPage, wxPanel);

wxBEGIN_EVENT_TABLE(TSLWizardPage, wxPanel) wxEND_EVENT_TABLE()

    const wxColour TSLWizardPage::PageColour(190, 186, 109);

TSLWizardPage::TSLWizardPage(
    wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style)
{
    Create(parent, id, position, size, style);
}

bool TSLWizardPage::Create(
    wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style)
{
    // The colour can only be set on a window that exists, so a failed creation stops here.
    if (!wxPanel::Create(parent, id, position, size, style, wxT("panel")))
        return false;
    CreateControls();
    return true;
}

void TSLWizardPage::CreateControls() { SetBackgroundColour(PageColour); }

wxString TSLWizardPage::translated(const std::string& id, const Translation::VariableSet& variables)
{
    TSLController* controller = TSLController::instance;
    // Without a controller the id itself becomes the text.
    if (!controller)
        return wxString::FromUTF8(id);
    return wxString::FromUTF8(Utils::toUTF8(controller->translate(id, variables)));
}

// Call it once, before addRow, addLabel and addControl: they use the row sizer or the content
// panel unchecked.
void TSLWizardPage::createFrame(wxWindowID panelId, wxWindowID contentId, const wxString& header,
    const wxString& footer, bool listLayout, wxSize contentSize)
{
    auto* pageSizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(pageSizer);
    FPanel = new wxPanel(
        this, panelId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, wxT("panel"));
    pageSizer->Add(FPanel, 1, wxEXPAND);

    auto* panelSizer = new wxBoxSizer(wxVERTICAL);
    FPanel->SetSizer(panelSizer);
    FLabelHeader = new wxStaticText(FPanel, wxID_STATIC, header);
    panelSizer->Add(FLabelHeader, 0, wxEXPAND | wxALL, 5);
    FPanelContent = new wxPanel(
        FPanel, contentId, wxDefaultPosition, contentSize, wxTAB_TRAVERSAL | wxNO_BORDER, wxT("panel"));
    panelSizer->Add(FPanelContent, 1, wxEXPAND);
    FLabelFooter = new wxStaticText(FPanel, wxID_STATIC, footer);
    panelSizer->Add(FLabelFooter, 0, wxEXPAND | wxALL, 5);

    auto* contentSizer = new wxBoxSizer(wxHORIZONTAL);
    FPanelContent->SetSizer(contentSizer);
    FRows = new wxBoxSizer(wxVERTICAL);
    if (listLayout) {
        // Spacer and margins take 15 pixels on the left. Here the rows' own margin makes that 20;
        // in the other layout the 5 pixel border of each label or control does.
        contentSizer->Add(5, 5, 0, wxEXPAND | wxALL, 5);
        contentSizer->Add(FRows, 1, wxEXPAND | wxALL, 5);
    } else {
        contentSizer->Add(5, 5, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        contentSizer->Add(FRows, 1, wxEXPAND);
    }

    // Bound once labels and row sizer exist, as the handler may set texts on them.
    FPanel->Bind(wxEVT_SIZE, &TSLWizardPage::onPanelSize, this);

    if (TSLController* controller = TSLController::instance) {
        try {
            controller->applyControlStyle(FPanel, "Wizard");
            controller->applyControlStyle(FPanelContent, "Wizard");
        } catch (const std::exception& e) {
            // A product file without the wizard's style is broken; end with the framework's message.
            controller->fatalError(std::string("Could not apply the style UI/Styles/Wizard: ") + e.what());
        }
    }
}

wxBoxSizer* TSLWizardPage::addRow()
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    FRows->Add(row, 0, wxEXPAND);
    return row;
}

wxStaticText* TSLWizardPage::addLabel(wxBoxSizer* row, const wxString& placeholder, int proportion)
{
    auto* label = new wxStaticText(FPanelContent, wxID_STATIC, placeholder);
    row->Add(label, proportion, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    return label;
}

// The control needs the content panel as its parent: a sizer does not reparent, and widenChoices
// looks only at that panel's direct children.
void TSLWizardPage::addControl(wxBoxSizer* row, wxWindow* control, int proportion)
{
    row->Add(control, proportion, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

// Call before updateFrameTexts: with a null operation, no controller or no device found, FDevice
// is null and the placeholders stay.
void TSLWizardPage::bindOperation(Operation* operation)
{
    FOperation = operation;
    TSLController* controller = TSLController::instance;
    FDevice = operation && controller ? controller->findDevice(operation->getDeviceIdentifier()) : nullptr;
}

void TSLWizardPage::updateFrameTexts(std::initializer_list<std::pair<wxStaticText*, const char*>> labels)
{
    if (!FDevice || !FOperation)
        return;
    Translation::VariableSet variables;
    FDevice->exportVariables(variables);
    FOperation->describe(variables);
    // The whole text is set anew each time because Wrap writes line breaks into the label.
    // Otherwise a panel grown from 400 to 600 pixels would keep the breaks made for 380.
    // SetLabelText also shows an ampersand in a name as it is.
    FLabelHeader->SetLabelText(translated("OperationPage.WizardHeader", variables));
    FLabelFooter->SetLabelText(translated("OperationPage.WizardFooter", variables));
    for (const auto& [label, id] : labels)
        label->SetLabelText(translated(id, variables));
    widenChoices();
    wrapTexts();
}

void TSLWizardPage::wrapTexts()
{
    if (!FPanel)
        return;
    // A long device name or label must not run past the page: header and footer take as many
    // lines as they need.
    const int width = FPanel->GetSize().x - 20;
    // The 20 pixels cover the 5 pixel border on both sides and leave 10 spare.
    for (wxStaticText* text : { FLabelHeader, FLabelFooter })
        if (text)
            text->Wrap(width);
    // More lines make header or footer taller, and the content panel gives up that height. The
    // outer panel keeps its size, so this does not set off onPanelSize again.
    FPanel->Layout();
}

void TSLWizardPage::widenChoices()
{
    if (!FPanelContent)
        return;
    for (wxWindow* child : FPanelContent->GetChildren()) {
        auto* choice = dynamic_cast<wxChoice*>(child);
        if (!choice)
            continue;
        // The configured width at least, but never narrower than the longest entry.
        choice->InvalidateBestSize();
        // A best width of 160 gives 160, one of 60 gives 100; -1 leaves the height open.
        choice->SetMinSize(wxSize(std::max(ControlWidth, choice->GetBestSize().x), -1));
    }
}

void TSLWizardPage::onPanelSize(wxSizeEvent& event)
{
    // The toolkit still lays the panel out; the texts then wrap to its new width.
    event.Skip();
    // The panel already reports its new size here, so wrapTexts can measure it.
    updateTexts();
}

} // namespace TSL
