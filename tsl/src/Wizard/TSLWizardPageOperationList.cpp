#include "tsl/src/Wizard/TSLWizardPageOperationList.h"

#include "application/src/VariableSet.h"
#include "foundation/src/Utils/UTFConversion.h"
#include "gui/src/MessageWindow.h"
#include "tsl/src/TSLController.h"

#include <wx/checkbox.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include <wx/tokenzr.h>

#include <algorithm>

namespace TSL {

namespace {

    // What the content panel's sizers take beside an entry's label: the spacer and its margins,
    // the margins of the column of entries and of each entry.
    constexpr int EntryIndent = 5 + 2 * 5 + 2 * 5 + 2 * 5;
    // Narrower than this, the page is one the toolkit has not laid out yet.
    constexpr int LeastWrapWidth = 40;

    int widestLine(const wxWindow& window, const wxString& text)
    {
        int widest = 0;
        for (const wxString& line : wxSplit(text, '\n', '\0'))
            widest = std::max(widest, window.GetTextExtent(line).x);
        return widest;
    }

} // namespace

wxIMPLEMENT_DYNAMIC_CLASS(TSLWizardPageOperationList, TSLWizardPage);

wxBEGIN_EVENT_TABLE(TSLWizardPageOperationList, TSLWizardPage) wxEND_EVENT_TABLE()

    TSLWizardPageOperationList::TSLWizardPageOperationList(wxWindow* parent, const wxSize& size)
{
    Create(parent, size);
}

bool TSLWizardPageOperationList::Create(wxWindow* parent, const wxSize& size)
{
    if (!TSLWizardPage::Create(parent, PageId, wxDefaultPosition, size, wxTAB_TRAVERSAL))
        return false;
    CreateControls();
    return true;
}

void TSLWizardPageOperationList::CreateControls()
{
    createFrame(PanelId, ContentId, wxT("LabelHeader"), wxT("LabelFooter"), true, wxSize(300, 200));
}

void TSLWizardPageOperationList::setHeader(const std::string& text)
{
    FHeaderText = text;
    updateTexts();
}

void TSLWizardPageOperationList::setFooter(const std::string& text)
{
    FFooterText = text;
    updateTexts();
}

void TSLWizardPageOperationList::updateTexts()
{
    if (!FLabelFooter)
        return;
    FLabelHeader->SetLabelText(wxString::FromUTF8(FHeaderText));
    FLabelFooter->SetLabelText(wxString::FromUTF8(FFooterText));
    wrapEntries();
    wrapTexts();
}

void TSLWizardPageOperationList::wrapEntries()
{
    if (!FPanelContent)
        return;
    // A greyed entry says why beside its name (the running system's disk), which runs longer than
    // a line of the page: its label takes the lines it needs rather than being cut at the edge.
    const int room = FPanelContent->GetClientSize().x - EntryIndent;
    for (const Entry& entry : FEntries) {
        wxCheckBox* box = entry.FCheckBox;
        const wxString shown = box->GetLabelText();
        // The box itself and the gap before its text.
        const int mark = std::max(0, box->GetBestSize().x - widestLine(*box, shown));
        const wxString whole = wxString::FromUTF8(entry.FLabel);
        const wxString lines = room - mark < LeastWrapWidth
            ? whole
            : MessageWindow::wrapped(
                whole, room - mark, [box](const wxString& line) { return box->GetTextExtent(line).x; });
        if (lines != shown) {
            box->SetLabelText(lines);
            box->InvalidateBestSize();
        }
    }
}

void TSLWizardPageOperationList::addEntry(
    const std::string& label, bool checked, bool enabled, const std::string& warning)
{
    const wxWindowID id = FirstCheckBoxId + wxWindowID(FEntries.size());
    auto* box = new wxCheckBox(FPanelContent, id, wxT("Checkbox"), wxDefaultPosition, wxDefaultSize, 0,
        wxDefaultValidator, wxT("check"));
    box->SetValue(checked);
    box->SetLabelText(wxString::FromUTF8(label));
    box->Enable(enabled);
    // The page's style colours every label alike; one that cannot be ticked must not look as if
    // it could.
    if (!enabled)
        box->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    Bind(wxEVT_CHECKBOX, &TSLWizardPageOperationList::OnCheckboxClick, this, id);
    rows()->Add(box, 0, wxEXPAND | wxALL, 5);
    FEntries.push_back({ box, warning, label });
    wrapEntries();
}

bool TSLWizardPageOperationList::isEntryChecked(size_t index) const
{
    return FEntries.at(index).FCheckBox->GetValue();
}

void TSLWizardPageOperationList::OnCheckboxClick(wxCommandEvent& event)
{
    auto* box = dynamic_cast<wxCheckBox*>(event.GetEventObject());
    if (!box)
        return;
    const int index = event.GetId() - FirstCheckBoxId;
    if (index < 0 || size_t(index) >= FEntries.size())
        return;
    const Entry& entry = FEntries[size_t(index)];
    if (!box->GetValue() || entry.FWarning.empty())
        return;
    // One confirmation covers the warned entries while any of them stays ticked.
    const auto confirmed = std::count_if(FEntries.begin(), FEntries.end(),
        [](const Entry& other) { return !other.FWarning.empty() && other.FCheckBox->GetValue(); });
    if (confirmed != 1)
        return;
    box->SetValue(false);
    TSLController* controller = TSLController::instance;
    if (!controller)
        return;
    const std::string caption = Utils::toUTF8(
        controller->translate("SelectOperationPage.OperationWarningTitle", Translation::VariableSet()));
    // Over the wizard, not the main window behind it. No is the default and focused answer: a key pressed
    // without reading chooses No.
    const int answer = controller->showMessage(
        entry.FWarning, caption, wxYES_NO | wxNO_DEFAULT, wxGetTopLevelParent(this));
    if (answer == wxYES)
        box->SetValue(true);
}

} // namespace TSL
