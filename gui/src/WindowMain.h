// WindowMain: the recovery program's frame around the wizard. A top area with the tool
// buttons (options, diagnostics program, about, help) and the product name, a header naming
// the step and page, the page area the controller puts the current page into, and a button bar
// with Previous and Next. It refuses to close while a scan or save runs (unless the close
// cannot be refused), keeps its position, and tells once that discs cannot be recorded.
#pragma once

#include "gui/wxutils/src/WXPushButtonController.h"

#include <wx/bitmap.h>
#include <wx/frame.h>

class BasePage;
class wxBitmapButton;
class wxBoxSizer;
class wxCloseEvent;
class wxCommandEvent;
class wxEraseEvent;
class wxIdleEvent;
class wxKeyEvent;
class wxPaintEvent;
class wxSizeEvent;
class wxPanel;
class wxStaticBitmap;
namespace WXUtils {
class GradientPanel;
class TransparentButton;
class TransparentText;
}

class WindowMain : public wxFrame {
public:
    enum : wxWindowID {
        ID_FRAME = 10000,
        ID_ROOT = 10001,
        ID_TOP_AREA = 10002,
        ID_HEADER_AREA = 10003,
        ID_SPLITTER_TOP = 10004,
        ID_PAGE_AREA = 10005,
        ID_SPLITTER_BOTTOM = 10006,
        ID_FOOTER_AREA = 10007,
        ID_BUTTON_OPTIONS = 10008,
        ID_BUTTON_ABOUT = 10009,
        ID_BUTTON_HELP = 10010,
        ID_BUTTON_PREVIOUS = 10011,
        ID_BUTTON_NEXT = 10012,
        ID_STEP_PANEL = 10013,
        ID_BUTTON_TSL = 10015,
    };

    /// Only the caption and the size are used: no parent, id 10000, a frame that cannot be
    /// resized or maximised, named "frame".
    WindowMain(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
        const wxSize& size, long style);
    ~WindowMain() override;

    void CreateControls();
    /// The OEM look and switches; may run any number of times.
    void updateLayout();
    void updateTexts();
    void updatePageHeader();
    void updateButtons();
    void setPage(BasePage* page);
    /// The options window, with or without its debug section; true when it was confirmed.
    bool runOptionsWindow(bool showDebug);
    /// After confirmed options: the look and the texts again, of the frame and the page.
    void applyConfirmedOptions();

    wxPanel* pageArea() const { return FPageArea; }
    wxBoxSizer* pageSizer() const { return FPageSizer; }
    wxBoxSizer* footerGroups() const { return FFooterGroups; }
    wxBoxSizer* toolGroups() const { return FToolGroups; }
    wxBitmapButton* buttonOptions() const { return FButtonOptions; }
    wxBitmapButton* buttonTSL() const { return FButtonTSL; }
    wxBitmapButton* buttonAbout() const { return FButtonAbout; }
    wxBitmapButton* buttonHelp() const { return FButtonHelp; }
    WXUtils::TransparentButton* buttonPrevious() const { return FButtonPrevious; }
    WXUtils::TransparentButton* buttonNext() const { return FButtonNext; }
    WXUtils::TransparentText* labelNextFinish() const { return FLabelNextFinish; }
    WXUtils::TransparentText* labelPrevious() const { return FLabelPrevious; }
    WXUtils::TransparentText* labelAbout() const { return FLabelAbout; }
    WXUtils::TransparentText* labelStep() const { return FLabelStep; }
    WXUtils::TransparentText* labelPageName() const { return FLabelPageName; }
    WXUtils::TransparentText* labelPageDescription() const { return FLabelPageDescription; }
    bool recordingQueried() const { return FRecordingQueried; }
    /// The recording check counts as done: no warning follows.
    void setRecordingQueried() { FRecordingQueried = true; }

    /// What the help button opens for the address the translations give: an http, https or
    /// mailto address as it stands, or a file (not a program) inside the resource folder;
    /// empty for anything else.
    static std::string helpTarget(const std::string& address, const std::string& resourceFolder);

    void onOptionsClicked(wxCommandEvent& event);
    void onTSLClicked(wxCommandEvent& event);
    void onAboutClicked(wxCommandEvent& event);
    void OnBitmapbuttonhelpClick(wxCommandEvent& event);
    void onPreviousClicked(wxCommandEvent& event);
    void onNextClicked(wxCommandEvent& event);
    void onStepPaint(wxPaintEvent& event);
    void onStepEraseBackground(wxEraseEvent& event);
    void onClose(wxCloseEvent& event);
    void checkRecordingSupport(wxIdleEvent& event);

private:
    void moveToolGroupsToFooter();
    /// Wraps the product name to what the top area leaves it, once the area has its width.
    void fitAppName();
    void onTopAreaSize(wxSizeEvent& event);
    /// Keeps the client area at its size when a window manager's frame takes from it, as far
    /// as the screen's work area leaves room for the frame, and the window inside that area.
    void onFrameSize(wxSizeEvent& event);
    /// Return is Next wherever Next is enabled, unless a button or an editor has the keyboard.
    void onCharHook(wxKeyEvent& event);
    void drawStepImage(wxDC& dc);
    void runAboutWindow();
    /// The window to give the keyboard back to after a window this one opened.
    wxWindow* focusToGiveBack() const;
    bool runOptionsWindowOnly(bool showDebug);
    /// Asked before a close the user may refuse: a scan or a save that runs stops, found
    /// files that are not saved are dropped; false when the user keeps them.
    bool mayClose();

    wxPanel* FRootPanel = nullptr;
    wxPanel* FTopArea = nullptr;
    wxStaticBitmap* FTopLeftLogo = nullptr;
    wxBoxSizer* FToolGroups = nullptr;
    wxBitmapButton* FButtonOptions = nullptr;
    WXUtils::TransparentText* FLabelOptions = nullptr;
    wxBitmapButton* FButtonTSL = nullptr;
    WXUtils::TransparentText* FLabelTSL = nullptr;
    wxBitmapButton* FButtonAbout = nullptr;
    WXUtils::TransparentText* FLabelAbout = nullptr;
    wxBitmapButton* FButtonHelp = nullptr;
    WXUtils::TransparentText* FLabelHelp = nullptr;
    WXUtils::TransparentText* FLabelAppName = nullptr;
    wxStaticBitmap* FAppNameImage = nullptr;
    WXUtils::GradientPanel* FHeaderArea = nullptr;
    wxPanel* FStepPanel = nullptr;
    WXUtils::TransparentText* FLabelStep = nullptr;
    WXUtils::TransparentText* FLabelPageName = nullptr;
    WXUtils::TransparentText* FLabelPageDescription = nullptr;
    wxPanel* FSplitterTop = nullptr;
    wxPanel* FPageArea = nullptr;
    wxBoxSizer* FPageSizer = nullptr;
    wxPanel* FSplitterBottom = nullptr;
    WXUtils::GradientPanel* FFooterArea = nullptr;
    wxBoxSizer* FFooterSizer = nullptr;
    WXUtils::TransparentButton* FButtonPrevious = nullptr;
    WXUtils::TransparentText* FLabelPrevious = nullptr;
    wxBoxSizer* FFooterGroups = nullptr;
    WXUtils::TransparentText* FLabelNextFinish = nullptr;
    WXUtils::TransparentButton* FButtonNext = nullptr;
    WXUtils::WXPushButtonController FOptionsController;
    WXUtils::WXPushButtonController FHelpController;
    WXUtils::WXPushButtonController FAboutController;
    WXUtils::WXPushButtonController FNextController;
    WXUtils::WXPushButtonController FPreviousController;
    WXUtils::WXPushButtonController FTSLController;
    wxBitmap FStepImage;
    bool FRecordingQueried = false;
    bool FGroupsInFooter = false;
    bool FStepHandlersConnected = false;
    // The top area's width the product name was last wrapped for.
    int FAppNameFitWidth = -1;
    wxSize FClientSize;
    wxBoxSizer* FNameBox = nullptr;

    wxDECLARE_CLASS(WindowMain);
    wxDECLARE_EVENT_TABLE();
};
