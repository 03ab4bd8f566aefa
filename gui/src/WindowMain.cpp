/*
 * Builds the main frame and ties it to KNController, which holds the current page and the running
 * scan or save. CreateControls makes the areas with placeholder texts and colours, updateLayout
 * applies the OEM settings, and updateTexts fills in the translations and lays the window out;
 * confirmed options run the last two again. Pages enter through setPage, while updatePageHeader
 * and updateButtons adapt header and footer to the current one. Closing asks first, then stops the
 * work, removes the page and ends the main loop. The handlers reach the controller through
 * KNController::instance, which therefore has to exist while they can run.
 */
#include "gui/src/WindowMain.h"

#include "application/src/OEM/Group.h"
#include "application/src/OEM/Value.h"
#include "discrec/src/DiscRec/Manager.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/ShellOpen.h"
#include "recovery/src/KNApp/FolderOnDevice.h"
#include "recovery/src/KNApp/ScanResult.h"
#include "gui/src/BasePage.h"
#include "gui/src/KN5Icon.h"
#include "gui/src/KNController.h"
#include "gui/src/WindowAbout.h"
#include "gui/src/WindowOptions.h"
#include "gui/src/WindowTexts.h"
#include "gui/wxutils/src/FocusReturn.h"
#include "gui/wxutils/src/GradientPanel.h"
#include "gui/wxutils/src/OEMLook.h"
#include "gui/wxutils/src/TabStops.h"
#include "gui/wxutils/src/TransparentButton.h"
#include "gui/wxutils/src/TransparentText.h"

#include <wx/app.h>
#include <wx/bmpbuttn.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/icon.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <system_error>
#include <utility>

wxIMPLEMENT_CLASS(WindowMain, wxFrame);

// The idle entry is how the check for disc recording gets its turn once the event loop is running.
wxBEGIN_EVENT_TABLE(WindowMain, wxFrame) EVT_CLOSE(WindowMain::onClose) EVT_IDLE(
    WindowMain::checkRecordingSupport) EVT_BUTTON(WindowMain::ID_BUTTON_OPTIONS, WindowMain::onOptionsClicked)
    EVT_BUTTON(WindowMain::ID_BUTTON_ABOUT, WindowMain::onAboutClicked)
        EVT_BUTTON(WindowMain::ID_BUTTON_HELP, WindowMain::OnBitmapbuttonhelpClick)
            EVT_BUTTON(WindowMain::ID_BUTTON_PREVIOUS, WindowMain::onPreviousClicked)
                EVT_BUTTON(WindowMain::ID_BUTTON_NEXT, WindowMain::onNextClicked)
                    EVT_BUTTON(WindowMain::ID_BUTTON_TSL, WindowMain::onTSLClicked) wxEND_EVENT_TABLE()

                        namespace
{

    // A reference into the controller's OEM data, not a copy. A missing key throws OEM::OEMError.
    const OEM::Value& oemValue(const std::string& path)
    {
        return KNController::instance->getOEM().value(path);
    }

    // -1 marks a value of another type, and the callers can live with it: as a layout type it is
    // not 2, as a header height it loses against the picture's height, and as a label width it
    // means no minimum to wxWidgets.
    int32_t oemInt(const std::string& path)
    {
        const OEM::Variant& value = oemValue(path).content();
        return value.type() == OEM::vtInt32 ? value.asInt() : -1;
    }

    // Off unless the value is a true boolean: the number 1 does not switch anything on.
    bool oemSwitch(const std::string& path)
    {
        const OEM::Variant& value = oemValue(path).content();
        return value.type() == OEM::vtBool && value.asBool();
    }

    wxBitmap oemPicture(const std::string& path) { return WXUtils::bitmapFromOEM(oemValue(path)); }

    bool startsWithNoCase(const std::string& text, const std::string& prefix)
    {
        if (text.size() < prefix.size())
            return false;
        // The cast matters for bytes above 127: std::tolower is undefined for a negative char
        // other than EOF.
        for (size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
                return false;
        return true;
    }

    // IsOk comes first, because an invalid bitmap has no size to ask for.
    bool hasPicture(const wxBitmap& bitmap)
    {
        return bitmap.IsOk() && bitmap.GetWidth() > 0 && bitmap.GetHeight() > 0;
    }

} // namespace

// Parent, id, position and style of the caller are not used. The style has neither resize border
// nor maximize box, so the user cannot change the size.
WindowMain::WindowMain(
    wxWindow*, wxWindowID, const wxString& caption, const wxPoint&, const wxSize& size, long)
{
    Create(nullptr, ID_FRAME, caption, wxDefaultPosition, size,
        wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX, "frame");
    // Kept as the wanted client size for onFrameSize, though Create has just taken the same
    // numbers as the outer size.
    FClientSize = size;
    CreateControls();
    // The size is the pages' room: a window manager's frame, known only once it has framed
    // the window, goes around it instead of taking from it.
    Bind(wxEVT_SIZE, &WindowMain::onFrameSize, this);
    // The hook sees a key before the focused control does, which lets Return act as Next from a
    // list or a check box.
    Bind(wxEVT_CHAR_HOOK, &WindowMain::onCharHook, this);
}

// The controller may already be gone, or may have another main window by now; only the window it
// still holds signs off.
WindowMain::~WindowMain()
{
    if (KNController::instance && KNController::instance->mainWindow() == this)
        KNController::instance->mainWindowDestroyed();
}

// From top to bottom: top area, header, splitter, page area, splitter, footer. The strong colours
// and the label names are placeholders, which updateLayout, updateTexts and updatePageHeader
// replace.
void WindowMain::CreateControls()
{
    FRootPanel
        = new wxPanel(this, ID_ROOT, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
    WXUtils::noTabStop(*FRootPanel);
    auto* rootSizer = new wxBoxSizer(wxVERTICAL);
    FRootPanel->SetSizer(rootSizer);

    FTopArea = new wxPanel(
        FRootPanel, ID_TOP_AREA, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
    WXUtils::noTabStop(*FTopArea);
    FTopArea->SetBackgroundColour(wxColour(255, 0, 0));
    rootSizer->Add(FTopArea, 0, wxEXPAND, 5);
    auto* topSizer = new wxBoxSizer(wxHORIZONTAL);
    FTopArea->SetSizer(topSizer);
    FTopLeftLogo = new wxStaticBitmap(FTopArea, wxID_STATIC, wxNullBitmap);
    topSizer->Add(FTopLeftLogo, 0, wxEXPAND | wxALL, 5);
    // Kept as a member because moveToolGroupsToFooter empties it later.
    FToolGroups = new wxBoxSizer(wxHORIZONTAL);
    topSizer->Add(FToolGroups, 0, wxALIGN_CENTER_VERTICAL, 5);
    // Button and label are references to the member pointers, so a call fills the fields. The
    // order of the calls is the order from left to right.
    auto addGroup
        = [&](wxBitmapButton*& button, WXUtils::TransparentText*& label, wxWindowID id, const char* name) {
              auto* group = new wxBoxSizer(wxVERTICAL);
              FToolGroups->Add(group, 0, wxALIGN_CENTER_VERTICAL, 5);
              button = new wxBitmapButton(
                  FTopArea, id, wxNullBitmap, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
              group->Add(button, 0, wxALIGN_CENTER_HORIZONTAL | wxTOP, 5);
              label = new WXUtils::TransparentText(
                  FTopArea, wxID_STATIC, name, wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE);
              group->Add(label, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxBOTTOM, 5);
          };
    addGroup(FButtonOptions, FLabelOptions, ID_BUTTON_OPTIONS, "LabelOptions");
    addGroup(FButtonTSL, FLabelTSL, ID_BUTTON_TSL, "LabelTSL");
    addGroup(FButtonAbout, FLabelAbout, ID_BUTTON_ABOUT, "LabelAbout");
    addGroup(FButtonHelp, FLabelHelp, ID_BUTTON_HELP, "LabelHelp");
    // The stretching gap pushes the name box to the right edge.
    topSizer->Add(5, 5, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // Holds the name both as text and as picture; updateLayout hides the one not wanted.
    // fitAppName recognises the box by this pointer and leaves it out of its sum.
    FNameBox = new wxBoxSizer(wxVERTICAL);
    topSizer->Add(FNameBox, 0, wxALIGN_CENTER_VERTICAL, 5);
    FLabelAppName = new WXUtils::TransparentText(FTopArea, wxID_STATIC, "LabelAppName");
    FNameBox->Add(FLabelAppName, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    FAppNameImage = new wxStaticBitmap(FTopArea, wxID_STATIC, wxNullBitmap);
    FNameBox->Add(FAppNameImage, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    FTopArea->Bind(wxEVT_SIZE, &WindowMain::onTopAreaSize, this);

    FHeaderArea = new WXUtils::GradientPanel(FRootPanel, ID_HEADER_AREA);
    FHeaderArea->SetBackgroundColour(wxColour(255, 128, 255));
    rootSizer->Add(FHeaderArea, 0, wxEXPAND, 5);
    auto* headerSizer = new wxBoxSizer(wxHORIZONTAL);
    FHeaderArea->SetSizer(headerSizer);
    // The 80 x 80 is a starting size; updateLayout fixes the panel to the step picture's width.
    FStepPanel = new wxPanel(
        FHeaderArea, ID_STEP_PANEL, wxDefaultPosition, wxSize(80, 80), wxTAB_TRAVERSAL | wxBORDER_NONE);
    WXUtils::noTabStop(*FStepPanel);
    FStepPanel->SetBackgroundColour(wxColour(11, 200, 20));
    headerSizer->Add(FStepPanel, 0, wxALIGN_CENTER_VERTICAL, 5);
    auto* stepSizer = new wxBoxSizer(wxVERTICAL);
    FStepPanel->SetSizer(stepSizer);
    FLabelStep = new WXUtils::TransparentText(FStepPanel, wxID_STATIC, "LabelStep", wxDefaultPosition,
        wxDefaultSize, wxALIGN_CENTRE | wxST_NO_AUTORESIZE);
    // The panel's width: a label of no fixed size would keep the width of its first, empty text.
    stepSizer->Add(FLabelStep, 1, wxEXPAND | wxALL, 2);
    auto* pageTexts = new wxBoxSizer(wxVERTICAL);
    headerSizer->Add(pageTexts, 1, wxEXPAND, 5);
    FLabelPageName = new WXUtils::TransparentText(
        FHeaderArea, wxID_STATIC, "LabelPageName", wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
    pageTexts->Add(FLabelPageName, 0, wxEXPAND | wxALL, 5);
    FLabelPageDescription = new WXUtils::TransparentText(FHeaderArea, wxID_STATIC, "LabelPageDescription",
        wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
    pageTexts->Add(FLabelPageDescription, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);

    FSplitterTop = new wxPanel(
        FRootPanel, ID_SPLITTER_TOP, wxDefaultPosition, wxSize(-1, 5), wxTAB_TRAVERSAL | wxBORDER_NONE);
    WXUtils::noTabStop(*FSplitterTop);
    FSplitterTop->SetBackgroundColour(*wxBLACK);
    rootSizer->Add(FSplitterTop, 0, wxEXPAND, 5);

    FPageArea = new wxPanel(
        FRootPanel, ID_PAGE_AREA, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
    WXUtils::noTabStop(*FPageArea);
    FPageArea->SetBackgroundColour(wxColour(255, 128, 255));
    // The one stretching item of the root sizer, so the page gets the height the other areas
    // leave.
    rootSizer->Add(FPageArea, 1, wxEXPAND, 5);
    FPageSizer = new wxBoxSizer(wxVERTICAL);
    FPageArea->SetSizer(FPageSizer);

    FSplitterBottom = new wxPanel(
        FRootPanel, ID_SPLITTER_BOTTOM, wxDefaultPosition, wxSize(-1, 5), wxTAB_TRAVERSAL | wxBORDER_NONE);
    WXUtils::noTabStop(*FSplitterBottom);
    FSplitterBottom->SetBackgroundColour(*wxBLACK);
    rootSizer->Add(FSplitterBottom, 0, wxEXPAND, 5);

    FFooterArea = new WXUtils::GradientPanel(FRootPanel, ID_FOOTER_AREA);
    FFooterArea->SetBackgroundColour(wxColour(255, 0, 0));
    rootSizer->Add(FFooterArea, 0, wxEXPAND, 5);
    FFooterSizer = new wxBoxSizer(wxHORIZONTAL);
    FFooterArea->SetSizer(FFooterSizer);
    FButtonPrevious = new WXUtils::TransparentButton(FFooterArea, ID_BUTTON_PREVIOUS);
    // The first page hides Previous and its caption. Their space stays reserved, so that the rest
    // of the footer does not jump when they appear.
    FFooterSizer->Add(
        FButtonPrevious, 0, wxALIGN_CENTER_VERTICAL | wxALL | wxRESERVE_SPACE_EVEN_IF_HIDDEN, 5);
    FLabelPrevious = new WXUtils::TransparentText(FFooterArea, wxID_STATIC, "LabelPrevious");
    FFooterSizer->Add(FLabelPrevious, 0, wxALIGN_CENTER_VERTICAL | wxALL | wxRESERVE_SPACE_EVEN_IF_HIDDEN, 5);
    FFooterSizer->Add(5, 5, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // Empty unless moveToolGroupsToFooter fills it. The stretching gaps before and after it are
    // equal and keep the groups midway between the Previous and Next parts.
    FFooterGroups = new wxBoxSizer(wxHORIZONTAL);
    FFooterSizer->Add(FFooterGroups, 0, wxALIGN_CENTER_VERTICAL, 5);
    FFooterSizer->Add(5, 5, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    FLabelNextFinish = new WXUtils::TransparentText(FFooterArea, wxID_STATIC, "LabelNextFinish");
    FFooterSizer->Add(FLabelNextFinish, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    FButtonNext = new WXUtils::TransparentButton(FFooterArea, ID_BUTTON_NEXT);
    FFooterSizer->Add(FButtonNext, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    // The words beside a picture button click as it does.
    for (const auto& [label, button] : { std::pair<wxWindow*, wxWindow*> { FLabelOptions, FButtonOptions },
             { FLabelTSL, FButtonTSL }, { FLabelAbout, FButtonAbout }, { FLabelHelp, FButtonHelp },
             { FLabelPrevious, FButtonPrevious }, { FLabelNextFinish, FButtonNext } })
        WXUtils::clickAsButton(*label, *button);

    auto* frameSizer = new wxBoxSizer(wxVERTICAL);
    frameSizer->Add(FRootPanel, 1, wxEXPAND);
    SetSizer(frameSizer);

    // The frame handles the panel's events, so onClose has to unbind them again; the flag below
    // records that they are connected.
    FStepPanel->Bind(wxEVT_PAINT, &WindowMain::onStepPaint, this);
    FStepPanel->Bind(wxEVT_ERASE_BACKGROUND, &WindowMain::onStepEraseBackground, this);
    FStepHandlersConnected = true;
    // Comes after the sizers are set and before the constructor binds onFrameSize, so a size
    // restored here is not corrected at once. onClose saves under the same name.
    Application::GUIController::restoreWindowGeometry(this, "WindowMain");
    SetIcon(KN5Icon::icon());
}

// Moves the buttons and captions from the top area to the footer, for good: there is no way back.
// The flag makes a repeated call harmless, since updateLayout runs again after confirmed options,
// and it also selects the captions' style there.
void WindowMain::moveToolGroupsToFooter()
{
    if (FGroupsInFooter)
        return;
    FGroupsInFooter = true;
    // The sub-sizers go, the windows stay and move over.
    FToolGroups->Clear(false);
    const std::pair<wxWindow*, wxWindow*> groups[] = { { FButtonOptions, FLabelOptions },
        { FButtonTSL, FLabelTSL }, { FButtonAbout, FLabelAbout }, { FButtonHelp, FLabelHelp } };
    for (const auto& [button, label] : groups) {
        auto* group = new wxBoxSizer(wxVERTICAL);
        FFooterGroups->Add(group, 0, wxALIGN_CENTER_VERTICAL, 5);
        // A sizer places children of its own window, so button and caption change their parent
        // before they join the footer's sizer.
        button->Reparent(FFooterArea);
        label->Reparent(FFooterArea);
        group->Add(button, 0, wxALIGN_CENTER_HORIZONTAL | wxTOP, 5);
        group->Add(label, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    }
    FFooterGroups->Layout();
    FFooterSizer->Layout();
    FFooterArea->Layout();
}

// Applies the OEM settings and pictures and can be repeated. The tool groups move before the
// captions are styled, as their style depends on where they are. The final layout is left to
// updateTexts, which applyConfirmedOptions calls right after.
void WindowMain::updateLayout()
{
    KNController& controller = *KNController::instance;
    if (!controller.isTSLAvailable()) {
        FButtonTSL->Hide();
        FLabelTSL->Hide();
    }
    if (oemInt("Settings/WindowLayoutType") == 2) {
        FTopLeftLogo->SetBitmap(oemPicture("UI/Graphics/WindowMain/TopLeftLogo"));
        FTopLeftLogo->Show();
        moveToolGroupsToFooter();
    } else {
        FTopLeftLogo->Hide();
    }
    FAboutController.attach(FButtonAbout);
    FOptionsController.attach(FButtonOptions);
    FHelpController.attach(FButtonHelp);
    FPreviousController.attach(FButtonPrevious);
    FNextController.attach(FButtonNext);
    FTSLController.attach(FButtonTSL);

    FStepImage = oemPicture("UI/Graphics/WindowMain/Step");
    const int pictureWidth = hasPicture(FStepImage) ? FStepImage.GetWidth() : 0;
    const int pictureHeight = hasPicture(FStepImage) ? FStepImage.GetHeight() : 0;
    // As wide as the picture and at least as high as the configured header: a picture of 60 x 40
    // with a header height of 70 gives 60 x 70. Without a picture the width is 0 and the panel
    // vanishes.
    const wxSize stepSize(
        pictureWidth, std::max(pictureHeight, int(oemInt("UI/Config/MainWindow/HeaderAreaHeight"))));
    FStepPanel->SetSize(stepSize);
    // Equal minimum and maximum keep the sizer from changing the panel's size.
    FStepPanel->SetMinSize(stepSize);
    FStepPanel->SetMaxSize(stepSize);
    controller.applyControlStyle(FStepPanel, "HeaderArea");

    if (oemSwitch("Settings/UseAppNameImage")) {
        FLabelAppName->Hide();
        FAppNameImage->SetBitmap(oemPicture("UI/Graphics/WindowMain/AppNameImage"));
        FAppNameImage->Show();
    } else {
        FAppNameImage->Hide();
    }

    const OEM::Group& graphics = controller.getOEM().group("UI/Graphics/WindowMain");
    FAboutController.setGraphics(graphics.group("ButtonAbout"));
    FTSLController.setGraphics(graphics.group("ButtonTSL"));
    FOptionsController.setGraphics(graphics.group("ButtonOptions"));
    FHelpController.setGraphics(graphics.group("ButtonHelp"));
    FPreviousController.setGraphics(graphics.group("ButtonPrevious"));
    FNextController.setGraphics(graphics.group("ButtonNext"));

    // The captions take the style of the area they now stand in, so this has to come after the
    // move above.
    for (wxWindow* label : { FLabelOptions, FLabelAbout, FLabelHelp, FLabelTSL })
        GUI::applyButtonLabelStyle(*label, FGroupsInFooter ? "FooterArea" : "TopArea");
    controller.applyControlStyle(FLabelAppName, "AppName");
    controller.applyControlStyle(FLabelPageName, "PageName");
    controller.applyControlStyle(FLabelPageDescription, "PageDescription");
    controller.applyControlStyle(FLabelPrevious, "PrevNextLabel");
    controller.applyControlStyle(FLabelNextFinish, "PrevNextLabel");
    controller.applyControlStyle(FTopArea, "TopArea");
    controller.applyControlStyle(FHeaderArea, "HeaderArea");
    controller.applyControlStyle(FPageArea, "Main");
    controller.applyControlStyle(FFooterArea, "FooterArea");
    controller.applyControlStyle(FSplitterTop, "Splitter");
    controller.applyControlStyle(FSplitterBottom, "Splitter");
    controller.applyControlStyle(FLabelStep, "Step");

    const int labelWidth = oemInt("UI/Config/ButtonBar/ButtonLabelWidth");
    for (wxWindow* label : { FLabelOptions, FLabelHelp, FLabelAbout, FLabelTSL })
        label->SetMinSize(wxSize(labelWidth, -1));

    const bool help = oemSwitch("Settings/ShowHelp");
    FButtonHelp->Show(help);
    FLabelHelp->Show(help);
    const bool options = oemSwitch("Settings/ShowOptions");
    FButtonOptions->Show(options);
    FLabelOptions->Show(options);
    FLabelPageDescription->setWordWrap(true);
    FLabelPageDescription->setVerticalCenter(false);
}

// Labels change first, then the layout, since the new texts have new widths. updatePageHeader
// follows for the texts that depend on the page.
void WindowMain::updateTexts()
{
    KNController& controller = *KNController::instance;
    FLabelOptions->SetLabel(controller.text("WindowMain.LabelOptions"));
    FLabelAbout->SetLabel(controller.text("WindowMain.LabelAbout"));
    FLabelTSL->SetLabel(controller.text("WindowMain.LabelTSL"));
    FLabelHelp->SetLabel(controller.text("WindowMain.LabelHelp"));
    FLabelAppName->SetLabel(controller.text("WindowMain.LabelAppName"));
    FLabelPrevious->SetLabel(controller.text("WindowMain.LabelPrevious"));
    SetTitle(controller.text("WindowMain.Title"));
    FFooterArea->Layout();
    FHeaderArea->Fit();
    FRootPanel->Layout();
    updatePageHeader();
    // Forgets the width of the last fit; with the same window width fitAppName would otherwise
    // skip the new name.
    FAppNameFitWidth = -1;
    fitAppName();
}

// Gives the name the width that the other items leave, and wraps it if one line is too long. With
// an area of 800, others of 500 and a name 350 long, 800 - 500 - 10 leaves 290, so the name wraps
// at 290. With others of 750 the remaining 40 is raised to half of least, 100 at normal scaling.
void WindowMain::fitAppName()
{
    // Under a window manager the frame gets its size some time after it is shown; until then
    // the areas have their default few pixels, and a name wrapped to them would stay a
    // column of letters that pushes the page out of the window.
    const int areaWidth = FTopArea->GetClientSize().GetWidth();
    const int least = FromDIP(200);
    // Also skips a width already fitted, and a name replaced by its picture.
    if (areaWidth < least || areaWidth == FAppNameFitWidth || !FLabelAppName->IsShown())
        return;
    FAppNameFitWidth = areaWidth;
    int others = 0;
    for (wxSizerItem* item : FTopArea->GetSizer()->GetChildren()) {
        if (!item->IsShown() || item->GetSizer() == FNameBox)
            continue;
        // Refreshes the item's minimum, which may be out of date after a change of texts.
        item->CalcMin();
        others += item->GetMinSizeWithBorder().GetWidth();
    }
    // The 5 pixels that CreateControls puts on the left and right of the name.
    constexpr int NameBorders = 10;
    // A limit wide enough that an ordinary name is not wrapped, which yields its length on one
    // line.
    const int oneLine = FLabelAppName->textBlockSize(99999).GetWidth();
    FLabelAppName->fitToWidth(std::max(std::min(oneLine, areaWidth - others - NameBorders), least / 2));
    FTopArea->Layout();
    // A wrapped name changes the top area's height, so the areas below it have to move too.
    FRootPanel->Layout();
}

// Enlarges the frame until its client area has the wanted size. A frame of 800 x 600 with borders
// of 10 x 30 has a client area of 790 x 570; on a large screen 10 x 30 is missing and the frame
// becomes 810 x 630. On a screen area of 800 x 600 the wanted size itself shrinks to 790 x 570 and
// nothing is added.
void WindowMain::onFrameSize(wxSizeEvent& event)
{
    // Lets the default handling lay out the sizers as well.
    event.Skip();
    const int display = wxDisplay::GetFromWindow(this);
    // A window on no display is measured against the first one.
    const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea();
    const wxSize frame = GetSize() - GetClientSize();
    // On a screen too small for the frame around the whole client size (800x600 under a
    // window manager) the client area gives way: Next and the status line stay on the screen.
    const wxSize wanted(
        std::min(FClientSize.x, area.width - frame.x), std::min(FClientSize.y, area.height - frame.y));
    const wxSize missing = wanted - GetClientSize();
    wxRect rect = GetRect();
    // Only the frame's own share: a frame far off the wanted size is not the manager's doing.
    if ((missing.x != 0 || missing.y != 0) && std::abs(missing.x) < 100 && std::abs(missing.y) < 100)
        rect.SetSize(GetSize() + missing);
    // A window manager may have placed it for its former size, partly off the area.
    if (IsShown()) {
        // GetRight is the last pixel inside, hence the + 1: in an area from 0 to 1919 a frame 810
        // wide may start at 1110 at the most. The outer max wins when the frame is larger than the
        // area, so its top left corner stays visible.
        rect.x = std::max(area.x, std::min(rect.x, area.GetRight() + 1 - rect.width));
        rect.y = std::max(area.y, std::min(rect.y, area.GetBottom() + 1 - rect.height));
    }
    // SetSize brings another size event; without this test the handler would go on calling itself
    // after the size is right.
    if (rect != GetRect())
        SetSize(rect);
}

// Turns a plain Return into Next, but just when Next could be clicked. Return with Ctrl, Alt or
// Shift goes on to the focused control. With no focus at all both casts yield null, and Return
// counts as Next.
void WindowMain::onCharHook(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    wxWindow* focused = wxWindow::FindFocus();
    // A focused button takes Return as its own press, an editor as the end of its edit; from
    // anywhere else on the page (a list, the thumbnails, a check box) Return is Next.
    if ((key != WXK_RETURN && key != WXK_NUMPAD_ENTER) || event.HasAnyModifiers()
        || dynamic_cast<wxButton*>(focused) || dynamic_cast<wxTextCtrl*>(focused)
        || !FButtonNext->IsShownOnScreen() || !FButtonNext->IsEnabled()) {
        event.Skip();
        return;
    }
    // The key is not skipped, so the focused control does not act on it too.
    KNController::instance->nextPageByKey();
}

// The fit waits until the size event is over, because it lays out the same area again. The
// comparison with the last fitted width keeps that layout from starting another round.
void WindowMain::onTopAreaSize(wxSizeEvent& event)
{
    event.Skip();
    if (event.GetSize().GetWidth() != FAppNameFitWidth)
        CallAfter([this] { fitAppName(); });
}

// Pages run from 0 to 6. Outside that range, as after showPage(-1), name and description are
// empty. Page 0 has no Previous, and page 6 shows Finish in place of Next.
void WindowMain::updatePageHeader()
{
    KNController& controller = *KNController::instance;
    const int index = controller.currentPage();
    if (index < 0 || index > 6) {
        FLabelNextFinish->SetLabel(controller.text("WindowMain.LabelNext"));
        FLabelPageName->SetLabel(wxEmptyString);
        FLabelPageDescription->SetLabel(wxEmptyString);
    } else {
        const std::string name = "Page" + KNController::pageName(index);
        FLabelPageName->SetLabel(controller.text(name + ".PageName"));
        FLabelPageDescription->SetLabel(controller.text(name + ".PageDescription"));
        FLabelNextFinish->SetLabel(
            controller.text(index == 6 ? "WindowMain.LabelFinish" : "WindowMain.LabelNext"));
    }
    FButtonPrevious->Show(index != 0);
    FLabelPrevious->Show(index != 0);
    FFooterArea->Layout();
    // The first page has no step number, so page 1 is step 1.
    if (index < 1) {
        FLabelStep->SetLabel(wxEmptyString);
    } else {
        Translation::VariableSet variables;
        variables.setInt("PageIndex", index);
        FLabelStep->SetLabel(controller.text("WindowMain.LabelStep", variables));
        FLabelStep->setWordWrap(true);
        FLabelStep->setVerticalCenter(true);
        FStepPanel->Layout();
    }
    FStepPanel->Layout();
}

// Without a page Previous and Next are disabled. Options is locked while the controller is busy.
void WindowMain::updateButtons()
{
    KNController& controller = *KNController::instance;
    BasePage* page = controller.page();
    FButtonPrevious->Enable(page && page->isPreviousEnabled());
    FButtonNext->Enable(page && page->isNextEnabled());
    FButtonOptions->Enable(!controller.isBusy());
    // Captions follow their picture buttons, so that a disabled one does not look usable.
    FLabelPrevious->Enable(FButtonPrevious->IsThisEnabled());
    // IsThisEnabled asks for the button's own state. IsEnabled is also false while a parent is
    // disabled, and a caption set from it would stay grey after the parent is enabled again.
    FLabelNextFinish->Enable(FButtonNext->IsThisEnabled());
    FLabelOptions->Enable(FButtonOptions->IsThisEnabled());
}

// Adds the page without taking out a former one. Two pages in the sizer would share the height, so
// the former has to be gone by then.
void WindowMain::setPage(BasePage* page)
{
    FPageSizer->Add(page, 1, wxEXPAND, 0);
    FPageArea->Layout();
}

wxWindow* WindowMain::focusToGiveBack() const
{
    // A click leaves the focus where it was: a picture button of the frame has it only where
    // the keys brought it there, and it goes back to that button.
    return wxWindow::FindFocus();
}

bool WindowMain::runOptionsWindow(bool showDebug)
{
    // A weak reference, since the focused window may be destroyed while the dialog is open; it
    // then turns null instead of dangling.
    const wxWeakRef<wxWindow> focused = focusToGiveBack();
    const bool confirmed = runOptionsWindowOnly(showDebug);
    KNController::instance->giveFocusBack(focused);
    return confirmed;
}

// Runs the dialog without giving the focus back, which is left to the caller. Both callbacks
// belong to the local window and end with it.
bool WindowMain::runOptionsWindowOnly(bool showDebug)
{
    WindowOptions window(this, wxID_ANY, wxGetTranslation("WindowOptions"), wxDefaultPosition, wxSize(600, 200));
    // While a scan result exists, a log written on the scanned device could overwrite what is
    // still to be recovered.
    window.setLogFileCheck([](const std::string& path) {
        const std::string& device = KNController::instance->scanDevicePath();
        // No scanned device is known, so there is nothing to protect and the path is accepted.
        if (device.empty())
            return false;
        // A bare file name such as "scan.log" has an empty parent path; it means the current
        // folder, so "." is checked instead.
        const std::string folder = std::filesystem::path(path).parent_path().string();
        return KNApp::folderLiesOnDevice(folder.empty() ? "." : folder, device);
    });
    window.setMessageShow([this](const wxString& caption, const wxString& text) {
        KNController::instance->showMessage(text, caption, wxOK, this);
    });
    return window.run(showDebug);
}

// Layout comes before texts, because updateTexts does the final layout. The page, if there is one,
// is then built anew, given its texts and refreshed, in that order.
void WindowMain::applyConfirmedOptions()
{
    updateLayout();
    updateTexts();
    if (BasePage* page = KNController::instance->page()) {
        page->CreateControls();
        page->updateTexts();
        page->refreshPage();
    }
}

// The dialog's result is of no interest here. The weak reference covers a focused window that goes
// away in the meantime.
void WindowMain::runAboutWindow()
{
    const wxWeakRef<wxWindow> focused = focusToGiveBack();
    WindowAbout::runForLayout(this);
    KNController::instance->giveFocusBack(focused);
}

void WindowMain::onOptionsClicked(wxCommandEvent&)
{
    if (runOptionsWindow(true))
        applyConfirmedOptions();
}

// The result is dropped on purpose, as nothing here depends on it.
void WindowMain::onTSLClicked(wxCommandEvent&) { (void)KNController::instance->runTSL(); }

void WindowMain::onAboutClicked(wxCommandEvent&) { runAboutWindow(); }

// Returns what may be opened, or an empty string. Web and mail addresses pass unchanged; other
// text with a colon, such as "file:x", is refused. The rest must name a regular file inside the
// resource folder: "help/index.html" can pass, "../other.html" cannot. An empty folder therefore
// limits the result to web and mail addresses.
std::string WindowMain::helpTarget(const std::string& address, const std::string& resourceFolder)
{
    if (startsWithNoCase(address, "http://") || startsWithNoCase(address, "https://")
        || startsWithNoCase(address, "mailto:"))
        return address;
    if (address.empty() || resourceFolder.empty() || address.find(':') != std::string::npos)
        return {};
    namespace fs = std::filesystem;
    std::error_code error;
    // Both paths are resolved, so links and ".." are gone before they are compared. The error code
    // forms report a failure without throwing.
    const fs::path folder = fs::weakly_canonical(resourceFolder, error);
    if (error)
        return {};
    const fs::path file = fs::weakly_canonical(folder / address, error);
    if (error || !fs::is_regular_file(file, error))
        return {};
    const auto [end, _] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
    if (end != folder.end())
        return {};
    // A help file opens in its viewer; a program in the resource folder is not started.
    const fs::perms perms = fs::status(file, error).permissions();
    // One execute bit of the three is enough to refuse: mode 755 fails, 644 passes.
    if (error
        || (perms & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec))
            != fs::perms::none)
        return {};
    return file.string();
}

// The address comes from the translation and can differ by language, so helpTarget examines it
// first. A refused address is logged and not shown to the user; an accepted one goes to the
// controller with the key of the message for a failed opening.
void WindowMain::OnBitmapbuttonhelpClick(wxCommandEvent&)
{
    KNController& controller = *KNController::instance;
    const std::string address
        = Utils::toUTF8(controller.translate("WindowMain.HelpURL", Translation::VariableSet()));
    const std::string folder = controller.applicationResourcePath();
    LOG_WARNING(this) << "Attempting to open " << address << " from " << folder;
    const std::string target = helpTarget(address, folder);
    if (target.empty()) {
        LOG_WARNING(this) << "The help address is neither a web or mail address nor a file of the resource "
                             "folder; not opened";
        return;
    }
    controller.openOrTell(target, folder, "WindowMain.HelpFailed");
}

// The page is asked first and can keep the user by returning false. The page number is read after
// that call, and from page 0 there is no step back.
void WindowMain::onPreviousClicked(wxCommandEvent&)
{
    KNController& controller = *KNController::instance;
    if (BasePage* page = controller.page(); page && !page->onPrevious())
        return;
    if (controller.currentPage() - 1 >= 0)
        controller.showPage(controller.currentPage() - 1);
}

void WindowMain::onNextClicked(wxCommandEvent&) { KNController::instance->nextPage(); }

// Centres the picture: one 40 high in a panel 70 high starts at 15. The callers test hasPicture
// first.
void WindowMain::drawStepImage(wxDC& dc)
{
    const wxSize client = FStepPanel->GetClientSize();
    dc.DrawBitmap(FStepImage, (client.GetWidth() - FStepImage.GetWidth()) / 2,
        (client.GetHeight() - FStepImage.GetHeight()) / 2, false);
}

void WindowMain::onStepPaint(wxPaintEvent&)
{
    // Made even when there is no picture, because a paint handler has to create its paint DC for
    // the area to count as drawn.
    wxPaintDC dc(FStepPanel);
    if (hasPicture(FStepImage))
        drawStepImage(dc);
}

void WindowMain::onStepEraseBackground(wxEraseEvent& event)
{
    wxDC* dc = event.GetDC();
    if (!dc || !IsShown() || !hasPicture(FStepImage))
        return;
    // The picture may be smaller than the panel, so the background is filled first; the
    // transparent pen avoids an outline.
    dc->SetBrush(wxBrush(FStepPanel->GetBackgroundColour()));
    dc->SetPen(*wxTRANSPARENT_PEN);
    dc->DrawRectangle(wxRect(FStepPanel->GetClientSize()));
    drawStepImage(*dc);
}

// True lets the close go on. The cases are tested in the order scan, save, unsaved results, and
// the first that applies asks the one question. The scan or save is halted meanwhile, so the
// answer fits the state the user sees.
bool WindowMain::mayClose()
{
    KNController& controller = *KNController::instance;
    // No is the preset button, and an answer other than Yes keeps the window open.
    const auto ask = [&](const char* caption, const char* message) {
        return controller.showMessage(
                   controller.text(message), controller.text(caption), wxYES_NO | wxNO_DEFAULT, this)
            == wxYES;
    };
    if (controller.isScanRunning()) {
        // The scan waits while the question is open, as it does for the Stop button's.
        const bool pausedBefore = controller.isScanPaused();
        controller.pauseScan();
        controller.updateControls();
        const bool close = ask("Scan.CaptionConfirmCancel", "WindowMain.CloseStopsScanMessage");
        // On No the scan goes on, unless the user had paused it before. On Yes it stays paused,
        // and onClose stops it.
        if (!close && !pausedBefore)
            controller.resumeScan();
        controller.updateControls();
        return close;
    }
    if (controller.isSaving()) {
        controller.holdSave();
        const bool close = ask("PageSave.CaptionConfirmCancel", "WindowMain.CloseStopsSaveMessage");
        // The save may have ended while the question was open, so its state is asked again. Unlike
        // the scan it is released on either answer.
        if (controller.isSaving())
            controller.releaseSave();
        return close;
    }
    // Found files wait in work files only until they are saved: closing drops them.
    if (controller.hasUnsavedResults())
        return ask("PageScan.DiscardResultsTitle", "WindowMain.CloseDiscardsResultsMessage");
    return true;
}

// Nothing is changed before the veto, so a refused close leaves the window as it was. After that
// the order counts: running work stops first, the geometry is saved while the window still stands,
// and the page goes before the loop ends.
void WindowMain::onClose(wxCloseEvent& event)
{
    KNController& controller = *KNController::instance;
    if (event.CanVeto() && !mayClose()) {
        event.Veto();
        return;
    }
    // Also a close that cannot be refused (the session ends, a termination signal): the work
    // stops in order, so that work files and saved files stay whole.
    if (controller.hasRunningWork())
        controller.stopRunningWork();
    // Lets the default handler destroy the frame, which happens after this method has returned, so
    // the lines below can still use the window.
    event.Skip();
    Application::GUIController::saveWindowGeometry(this, "WindowMain");
    controller.showPage(-1);
    // The flag keeps a second close event from unbinding handlers that are already gone.
    if (FStepHandlersConnected) {
        FStepPanel->Unbind(wxEVT_PAINT, &WindowMain::onStepPaint, this);
        FStepPanel->Unbind(wxEVT_ERASE_BACKGROUND, &WindowMain::onStepEraseBackground, this);
        FStepHandlersConnected = false;
    }
    if (wxTheApp)
        wxTheApp->ExitMainLoop();
}

// Does its work on the first idle event and then just passes the events on.
void WindowMain::checkRecordingSupport(wxIdleEvent& event)
{
    event.Skip();
    if (FRecordingQueried)
        return;
    // Set before the message is shown: its modal loop sends idle events too, and they would open
    // the message again.
    FRecordingQueried = true;
    if (DiscRec::Manager::isRecordingSupported())
        return;
    KNController& controller = *KNController::instance;
    const int answer = controller.showMessage(controller.text("MainWindow.NoIMAPI2Message"),
        controller.text("MainWindow.NoIMAPI2Title"), wxOK | wxCANCEL,
        wxTheApp ? wxTheApp->GetTopWindow() : this);
    // OK opens the page about the missing support; another answer simply goes on without it.
    if (answer != wxOK)
        return;
    const std::string address
        = Utils::toUTF8(controller.translate("MainWindow.NoIMAPI2URL", Translation::VariableSet()));
    // Only an address: the translation names a page to read, never a file or a program.
    const std::string target = helpTarget(address, std::string());
    // An empty target is not handed to shellOpen; a refused address and a failed opening end in
    // the same log line.
    if (target.empty() || !Utils::shellOpen(target, std::string()))
        LOG_WARNING(this) << "Could not open " << address;
}
