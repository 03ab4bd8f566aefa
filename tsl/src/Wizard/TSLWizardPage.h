// TSL::TSLWizardPage: a page of the operation wizards, a panel the wizard dialog places in its
// content panel and destroys at the next page switch. The concrete pages share one frame: an
// outer panel with a header text, a content panel for the controls and a footer text; the
// configuration pages fill the texts from their operation and its device.
#pragma once

#include <wx/panel.h>

#include <initializer_list>
#include <string>
#include <utility>

class wxBoxSizer;
class wxStaticText;

namespace Translation {
class VariableSet;
}

namespace TSL {

class Operation;
class TSLDevice;

class TSLWizardPage : public wxPanel {
public:
    TSLWizardPage() = default;
    TSLWizardPage(wxWindow* parent, wxWindowID id, const wxPoint& position = wxDefaultPosition,
        const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& position = wxDefaultPosition,
        const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL);
    void CreateControls();

    wxPanel* panel() const { return FPanel; }
    wxPanel* panelContent() const { return FPanelContent; }
    wxStaticText* labelHeader() const { return FLabelHeader; }
    wxStaticText* labelFooter() const { return FLabelFooter; }

    /// The page colour every page starts with.
    static const wxColour PageColour;
    /// Controls of the configuration pages are at least this wide.
    static constexpr int ControlWidth = 100;

    /// The translation of id with the variables, for a control.
    static wxString translated(const std::string& id, const Translation::VariableSet& variables);

    /// Refreshes the page's texts; also on every size change of the outer panel.
    virtual void updateTexts() { }

protected:
    /// The frame: the outer panel with header, content panel and footer, the size handler on
    /// the outer panel, and the "Wizard" style. The content panel holds a 5 x 5 spacer and the
    /// vertical sizer rows(); the list layout gives both margins and lets the spacer expand.
    void createFrame(wxWindowID panelId, wxWindowID contentId, const wxString& header, const wxString& footer,
        bool listLayout = false, wxSize contentSize = wxDefaultSize);
    /// A new row of the configuration pages in rows().
    wxBoxSizer* addRow();
    /// A prefix label in a row, centred vertically.
    wxStaticText* addLabel(wxBoxSizer* row, const wxString& placeholder, int proportion);
    /// A control made on the content panel, centred vertically in its row.
    void addControl(wxBoxSizer* row, wxWindow* control, int proportion);
    wxBoxSizer* rows() const { return FRows; }

    /// Binds a configuration page: the operation and the wrapper of its device, if any.
    void bindOperation(Operation* operation);
    /// Header, footer and the given prefix labels from the translations with the device's and
    /// the operation's variables, then the choices widened and header and footer wrapped; nothing without a device wrapper.
    void updateFrameTexts(std::initializer_list<std::pair<wxStaticText*, const char*>> labels);
    /// Header and footer wrapped to the outer panel's width less 20 pixels (from the texts they
    /// were last given: each caller sets them first).
    void wrapTexts();
    /// Every choice of the content as wide as its longest entry, at least ControlWidth.
    void widenChoices();

    wxPanel* FPanel = nullptr;
    wxStaticText* FLabelHeader = nullptr;
    wxPanel* FPanelContent = nullptr;
    wxStaticText* FLabelFooter = nullptr;
    Operation* FOperation = nullptr; // configuration pages; the controller's
    TSLDevice* FDevice = nullptr; // configuration pages; the controller's, null when gone

private:
    void onPanelSize(wxSizeEvent& event);

    wxBoxSizer* FRows = nullptr;

    wxDECLARE_DYNAMIC_CLASS(TSLWizardPage);
    wxDECLARE_EVENT_TABLE();
};

} // namespace TSL
