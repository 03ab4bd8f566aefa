/*
 * Shows a running scan and passes the user's wishes to it: thumbnails on top, a preview and
 * progress line on the left, file details and three buttons on the right. The constructor builds
 * the controls; CreateControls then styles them from the OEM settings and must come after it,
 * since it uses those controls unchecked. startScan creates the driver, and the page's state
 * follows from it: updateControls derives the enabled buttons, refreshPage the progress text.
 * Previews are stored first and drawn by tick. The driver holds a pointer to the page, so it is
 * released before the controls are destroyed.
 */
#include "gui/src/PageScan.h"

#include "application/src/OEM/Group.h"
#include "application/src/OEM/Value.h"
#include "application/src/VariableSet.h"
#include "fileinf/src/FileTypes.h"
#include "foundation/src/Utils/TextFormat.h"
#include "gui/src/KNController.h"
#include "gui/src/ScanController.h"
#include "gui/wxutils/src/ButtonLook.h"
#include "gui/wxutils/src/OEMLook.h"
#include "gui/wxutils/src/TabStops.h"
#include "gui/wxutils/src/TransparentPanel.h"
#include "gui/wxutils/src/TransparentText.h"
#include "gui/wxutils/src/WXThumbnails.h"
#include "recovery/src/KNApp/ScanResult.h"
#include "recovery/src/KNApp/ScanResultItem.h"

#include <wx/app.h>
#include <wx/bmpbuttn.h>
#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include <algorithm>

wxIMPLEMENT_DYNAMIC_CLASS(PageScan, BasePage);

// clang-format off
wxBEGIN_EVENT_TABLE(PageScan, BasePage)
    EVT_WINDOW_DESTROY(PageScan::OnDestroy)
    EVT_BUTTON(PageScan::PauseId, PageScan::OnBitmapbuttonpauseClick)
    EVT_BUTTON(PageScan::ResumeId, PageScan::OnBitmapbuttonresumeClick)
    EVT_BUTTON(PageScan::StopId, PageScan::OnBitmapbuttonstopClick)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace
{

    // Dereferences the global instance without a check, so the program controller must exist
    // before a page method that uses it runs.
    KNController& controller() { return *KNController::instance; }

    // Reads a 32-bit integer setting; a value of another type gives -1. For the details panel's
    // width that equals wxDefaultCoord, so the panel gets no fixed width and showItemInfo skips
    // the wrapping.
    int32_t oemInt(const OEM::Value& value)
    {
        return value.content().type() == OEM::vtInt32 ? value.content().asInt() : -1;
    }

/// The review page's picture of the kind of file.
std::string reviewPictureOf(FileInf::EFileCategory category)
{
    // The returned words are the last part of a settings key below UI/Graphics/PageReview/, so
    // they must match the names used there. Audio maps to "Music", and a category without a case
    // of its own falls to "Other".
    switch (category) {
    case FileInf::fcImage:
        return "Image";
    case FileInf::fcVideo:
        return "Video";
    case FileInf::fcAudio:
        return "Music";
    default:
        return "Other";
    }
}

} // namespace

// wxWidgets needs a default constructor to create a dynamic class by name. It builds no controls,
// so methods that touch them must not be called on a page made this way.
PageScan::PageScan() = default;

// The id, position and style arguments are ignored: the page uses its own PageId, the default
// position and a fixed style.
PageScan::PageScan(wxWindow* parent, wxWindowID, const wxPoint&, const wxSize& size, long)
{
    // Command events, such as the button clicks whose handlers call Skip(), stop at this page
    // instead of travelling on to its parents.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    BasePage::Create(parent, PageId, wxDefaultPosition, size,
        wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);
    SetName("PageScan");
    buildControls();
    CentreOnParent(wxBOTH);
}

// The body runs before the wxWindow base destructor deletes the children, so the driver still goes
// first when the page is deleted without Destroy(). A second release does nothing.
PageScan::~PageScan() { releaseDriver(); }

bool PageScan::Destroy()
{
    // The strip and the scan result must not call a driver whose page is half gone.
    releaseDriver();
    return BasePage::Destroy();
}

void PageScan::releaseDriver() { FDriver.reset(); }

// Creates the widgets and sizers only; pictures, colours and sizes from the settings follow in
// CreateControls. The windows belong to their parents and the sizers to the windows they are set
// on, so the raw pointers are not deleted by hand. A border of 5 counts only where a side flag
// such as wxALL is given.
void PageScan::buildControls()
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    FThumbnails = new WXUtils::WXThumbnails(this);
    sizer->Add(FThumbnails, 0, wxEXPAND, 5);

    auto* mainRow = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(mainRow, 1, wxEXPAND, 5);

    auto* left = new wxBoxSizer(wxVERTICAL);
    mainRow->Add(left, 1, wxEXPAND, 5);
    FPreviewPanel = new WXUtils::TransparentPanel(
        this, PreviewPanelId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
    left->Add(FPreviewPanel, 1, wxEXPAND, 5);
    auto* previewBox = new wxBoxSizer(wxHORIZONTAL);
    FPreviewPanel->SetSizer(previewBox);
    // Equal stretching spacers on both sides keep the picture in the middle of the panel at
    // whatever width it has.
    previewBox->Add(1, 1, 1, wxALIGN_CENTER_VERTICAL, 5);
    FPreviewPicture = new wxStaticBitmap(
        FPreviewPanel, wxID_STATIC, wxNullBitmap, wxDefaultPosition, wxDefaultSize, 0, "staticBitmap");
    previewBox->Add(FPreviewPicture, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    previewBox->Add(1, 1, 1, wxALIGN_CENTER_VERTICAL, 5);

    FProgressPanel = new wxPanel(
        this, ProgressPanelId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
    WXUtils::noTabStop(*FProgressPanel);
    left->Add(FProgressPanel, 0, wxEXPAND | wxALL, 5);
    auto* progressBox = new wxBoxSizer(wxHORIZONTAL);
    FProgressPanel->SetSizer(progressBox);
    FProgressLabel = new WXUtils::TransparentText(FProgressPanel, wxID_STATIC, "LabelProgress",
        wxDefaultPosition, wxDefaultSize,
        wxALIGN_CENTRE_HORIZONTAL | wxALIGN_CENTRE_VERTICAL | wxST_NO_AUTORESIZE, "staticText");
    progressBox->Add(FProgressLabel, 1, wxALIGN_CENTER_VERTICAL, 5);

    auto* middle = new wxBoxSizer(wxVERTICAL);
    mainRow->Add(middle, 0, wxEXPAND, 5);
    middle->Add(1, 10, 0, wxALIGN_CENTER_HORIZONTAL, 5);
    // A line one pixel wide; the 10 pixel spacers above and below keep it off the page's edges.
    FSplitter = new wxPanel(
        this, SplitterId, wxDefaultPosition, wxSize(1, -1), wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
    WXUtils::noTabStop(*FSplitter);
    middle->Add(FSplitter, 1, wxALIGN_CENTER_HORIZONTAL, 5);
    middle->Add(1, 10, 0, wxALIGN_CENTER_HORIZONTAL, 5);

    auto* right = new wxBoxSizer(wxVERTICAL);
    mainRow->Add(right, 0, wxEXPAND | wxALL, 5);
    // The details scroll in the room the buttons leave: a photo's eight rows, wrapped, can be
    // taller than the page, and the buttons must keep their size to pause or stop the scan.
    FInfoScroll = new wxScrolledWindow(
        this, InfoScrollId, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxBORDER_NONE, "scrolledWindow");
    WXUtils::noTabStop(*FInfoScroll);
    // A horizontal rate of 0 rules out sideways scrolling, and the vertical step is 10 pixels.
    FInfoScroll->SetScrollRate(0, 10);
    right->Add(FInfoScroll, 1, wxALIGN_CENTER_HORIZONTAL, 5);
    auto* scrolled = new wxBoxSizer(wxVERTICAL);
    FInfoScroll->SetSizer(scrolled);
    FInfoPanel = new WXUtils::TransparentPanel(
        FInfoScroll, InfoPanelId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
    scrolled->Add(FInfoPanel, 0, wxALIGN_CENTER_HORIZONTAL, 5);
    auto* infoBox = new wxBoxSizer(wxVERTICAL);
    FInfoPanel->SetSizer(infoBox);
    FInfoHeader = new WXUtils::TransparentText(
        FInfoPanel, wxID_STATIC, "LabelInfoHeader", wxDefaultPosition, wxDefaultSize, 0, "staticText");
    infoBox->Add(FInfoHeader, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    // Zero rows means as many as needed: with two columns, each label and the value added right
    // after it form one row. The order of the Add calls in the loop therefore matters.
    auto* grid = new wxFlexGridSizer(0, 2, 0, 0);
    grid->AddGrowableCol(0, 0);
    grid->AddGrowableCol(1, 0);
    infoBox->Add(grid, 0, wxEXPAND, 5);
    for (int row = 0; row < InfoRows; ++row) {
        FInfoLabels[row] = new WXUtils::TransparentText(FInfoPanel, wxID_STATIC,
            wxString::Format("LabelInfoPrefix%d", row + 1), wxDefaultPosition, wxDefaultSize, 0,
            "staticText");
        grid->Add(FInfoLabels[row], 0, wxLEFT | wxRIGHT | wxBOTTOM | wxALIGN_CENTER_VERTICAL, 5);
        FInfoValues[row] = new WXUtils::TransparentText(FInfoPanel, wxID_STATIC,
            wxString::Format("LabelInfo%d", row + 1), wxDefaultPosition, wxDefaultSize, 0, "staticText");
        grid->Add(
            FInfoValues[row], 0, wxLEFT | wxRIGHT | wxBOTTOM | wxALIGN_CENTER_VERTICAL | wxALIGN_RIGHT, 5);
    }
    right->Add(5, 5, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    right->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL, 5);
    // The buttons start without a picture; the push-button controllers attached in CreateControls
    // supply the graphics. The ids link them to the event table.
    auto makeButton = [&](wxWindowID id) {
        auto* button = new wxBitmapButton(this, id, wxNullBitmap, wxDefaultPosition, wxDefaultSize,
            wxBORDER_NONE, wxDefaultValidator, "button");
        buttons->Add(button, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
        return button;
    };
    FPause = makeButton(PauseId);
    FResume = makeButton(ResumeId);
    FStop = makeButton(StopId);

    // Paint and erase events do not travel up to the parent window, so the page's event table
    // would not see them; they are bound on the panel itself.
    FProgressPanel->Bind(wxEVT_PAINT, &PageScan::OnProgressPaint, this);
    // A new width can change how the progress text wraps. The fitting is put off with CallAfter
    // because it may call Layout(), which should not run inside the size event that another layout
    // has just caused.
    FProgressLabel->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        CallAfter([this] { fitProgressLine(); });
    });
    FProgressPanel->Bind(wxEVT_ERASE_BACKGROUND, &PageScan::OnProgressEraseBackground, this);
    FPreviewPicture->SetBitmap(wxNullBitmap);
    FPreviewPicture->Hide();
}

// ---- page protocol ----

void PageScan::startScan()
{
    // A second call does nothing while a driver exists. The driver also stays after its scan has
    // ended, so coming here again does not start another one.
    if (FDriver)
        return;
    FDriver = std::make_unique<ScanController>(this);
    FProgress = 0;
    updateControls();
    refreshPage();
}

// Applies the OEM look to the controls and hands the placeholder pictures to the scan result. The
// last step, showItemInfo(nullptr), needs FInfoRows filled and the panel's width set, so it has to
// stay at the end.
void PageScan::CreateControls()
{
    KNController& program = controller();
    const OEM::Group& oem = program.getOEM();
    program.applyControlStyle(this, "Main");
    // Emptied first so that a repeated call does not list each label and value pair twice.
    FInfoRows.clear();
    for (int row = 0; row < InfoRows; ++row) {
        FInfoRows.emplace_back(FInfoLabels[row], FInfoValues[row]);
        program.applyControlStyle(FInfoLabels[row], "MetaInfoPrefix");
        program.applyControlStyle(FInfoValues[row], "MetaInfo");
    }
    program.applyControlStyle(FInfoHeader, "GenericTitle");
    program.applyControlStyle(FProgressLabel, "ProgressBar");
    program.applyControlStyle(FProgressPanel, "ProgressBar");

    FPauseController.attach(FPause);
    FResumeController.attach(FResume);
    FStopController.attach(FStop);
    FPauseController.setGraphics(oem.group("UI/Graphics/PageScan/ButtonPause"));
    FResumeController.setGraphics(oem.group("UI/Graphics/PageScan/ButtonResume"));
    FStopController.setGraphics(oem.group("UI/Graphics/PageScan/ButtonStop"));

    program.applyControlStyle(FSplitter, "Splitter");
    program.applyControlStyle(FPreviewPanel, "Main");
    program.applyControlStyle(FInfoScroll, "Main");
    program.applyControlStyle(FInfoPanel, "Main");

    const int width = oemInt(oem.value("UI/Config/MetaInfo/AreaWidth"));
    FInfoPanel->SetSize(width, FInfoPanel->GetSize().GetHeight());
    // Equal least and greatest widths fix the panel's width, and showItemInfo reads it back from
    // the least size to wrap the values. The height stays free at -1.
    FInfoPanel->SetMinSize(wxSize(width, -1));
    FInfoPanel->SetMaxSize(wxSize(width, -1));
    // Room for the scroll bar beside the panel; no least height, so that the details never
    // take the buttons' room.
    const int bar = std::max(0, wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, FInfoScroll));
    FInfoScroll->SetMinSize(wxSize(width + bar, 0));
    FInfoScroll->SetMaxSize(wxSize(width + bar, -1));

    KNApp::ScanResult* result = program.scanResult();
    using EPlaceholder = KNApp::ScanResult::EPlaceholder;
    // Generating shows the idle picture: both mean "not there yet".
    static const std::pair<const char*, EPlaceholder> kinds[] = {
        { "UI/Graphics/PageScan/ThumbnailFailed/", KNApp::ScanResult::phThumbnailFailed },
        { "UI/Graphics/PageScan/ThumbnailGenerating/", KNApp::ScanResult::phThumbnailIdle },
        { "UI/Graphics/PageScan/ThumbnailUnsupported/", KNApp::ScanResult::phThumbnailUnsupported },
        { "UI/Graphics/PageScan/PreviewFailed/", KNApp::ScanResult::phPreviewFailed },
        { "UI/Graphics/PageScan/PreviewGenerating/", KNApp::ScanResult::phPreviewIdle },
        { "UI/Graphics/PageScan/PreviewUnsupported/", KNApp::ScanResult::phPreviewUnsupported },
    };
    if (result)
        for (int32_t c = 0; c < int32_t(KNApp::ScanResult::CategoryCount); ++c) {
            const auto category = FileInf::EFileCategory(c);
            for (const auto& [prefix, row] : kinds) {
                std::string key = std::string(prefix) + FileInf::categoryName(category);
                // A file of a kind that has no pictures (music, documents) shows the kind's
                // icon, as the review page does, never the cross of a broken picture.
                const bool unsupported = row == KNApp::ScanResult::phThumbnailUnsupported
                    || row == KNApp::ScanResult::phPreviewUnsupported;
                if (!oem.hasValue(key) && unsupported)
                    key = "UI/Graphics/PageReview/" + reviewPictureOf(category);
                if (!oem.hasValue(key))
                    key = std::string(prefix) + "Generic";
                result->setPlaceholder(row, category, WXUtils::bitmapFromOEM(oem.value(key)));
            }
        }

    // Starts from the strip's current look, so a field that is not set below keeps its value. The
    // image size comes from the scan result's setup, not from the OEM settings, so that the cells
    // match the thumbnails' size.
    WXUtils::WXThumbnailsLook look = FThumbnails->getLook();
    const KNApp::ScanResultSetup& setup = program.scanResultSetup();
    look.FImageWidth = setup.FThumbWidth;
    look.FImageHeight = setup.FThumbHeight;
    auto size
        = [&](const char* name) { return oemInt(oem.value(std::string("UI/Config/Thumbnails/") + name)); };
    auto colour = [&](const char* name) {
        return WXUtils::colourFromOEM(oem.value(std::string("UI/Config/Thumbnails/") + name));
    };
    look.FLabelHeight = size("LabelHeight");
    look.FButtonToImage = size("ButtonToImage");
    look.FImageSpacing = size("ImageSpacing");
    look.FOuterFrame = size("OuterFrame");
    look.FSelectionFrame = size("SelectionFrame");
    look.FColorImageBackground = colour("ColorImageBackground");
    look.FColorImageBackgroundHover = colour("ColorImageBackgroundHover");
    look.FColorFrame = colour("ColorFrame");
    look.FColorFrameHover = colour("ColorFrameHover");
    look.FColorFrameSelected = colour("ColorFrameSelected");
    look.FColorFrameSelectedHover = colour("ColorFrameSelectedHover");
    look.FColorLabel = colour("ColorLabel");
    look.FColorLabelHover = colour("ColorLabelHover");
    look.FColorLabelInvalidName = colour("ColorLabelInvalidName");
    look.FColorBackgroundGradientLeft = colour("ColorBackgroundGradientLeft");
    look.FColorBackgroundGradientRight = colour("ColorBackgroundGradientRight");
    look.FFont = WXUtils::fontFromOEM(oem.group("UI/Config/Thumbnails/Font"));
    FThumbnails->setLook(look);
    FThumbnails->setScrollPixelsPerSecond(size("ScrollPixelsPerSecond"));

    // Loads four pictures of one group in the order of the names given. The setters take them by
    // position: normal, hover, pushing, disabled for the arrows, but unchecked before checked,
    // normal before hover, for the check box.
    auto four = [&](const char* group, const char* a, const char* b, const char* c, const char* d) {
        const OEM::Group& pictures = oem.group(group);
        return std::array<wxBitmap, 4> { WXUtils::bitmapFromOEM(pictures.value(a)),
            WXUtils::bitmapFromOEM(pictures.value(b)), WXUtils::bitmapFromOEM(pictures.value(c)),
            WXUtils::bitmapFromOEM(pictures.value(d)) };
    };
    const auto leftPictures
        = four("UI/Graphics/PageScan/ButtonThumbnailLeft", "Normal", "Hover", "Pushing", "Disabled");
    FThumbnails->setLeftButtonBitmaps(leftPictures[0], leftPictures[1], leftPictures[2], leftPictures[3]);
    const auto rightPictures
        = four("UI/Graphics/PageScan/ButtonThumbnailRight", "Normal", "Hover", "Pushing", "Disabled");
    FThumbnails->setRightButtonBitmaps(
        rightPictures[0], rightPictures[1], rightPictures[2], rightPictures[3]);
    const auto boxes = four("UI/Graphics/PageScan/CheckboxThumbnail", "NormalUnchecked", "NormalChecked",
        "HoverUnchecked", "HoverChecked");
    FThumbnails->setCheckBoxBitmaps(boxes[0], boxes[1], boxes[2], boxes[3]);

    showItemInfo(nullptr);
}

// The header depends on the file shown, so it is only emptied here; showItemInfo writes it.
void PageScan::updateTexts()
{
    FInfoHeader->SetLabel(wxEmptyString);
    for (WXUtils::TransparentText* label : FInfoLabels)
        label->SetLabel(wxEmptyString);
    // The buttons are pictures only: what they do is said on hover and to screen readers.
    KNController& program = controller();
    WXUtils::ButtonLook::describe(*FPause, program.text("PageScan.ButtonPause"));
    WXUtils::ButtonLook::describe(*FResume, program.text("PageScan.ButtonResume"));
    WXUtils::ButtonLook::describe(*FStop, program.text("PageScan.ButtonStop"));
}

// Without a driver, after the end of the scan, or when the controller reports no running scan, all
// three buttons are off. During a scan Stop is on together with exactly one of Pause and Resume.
void PageScan::updateControls()
{
    bool pause = false, resume = false, stop = false;
    if (FDriver && !FDriver->isScanEnded() && controller().isScanRunning()) {
        const bool paused = FDriver->isScanPaused();
        pause = !paused;
        resume = paused;
        stop = true;
    }
    FPause->Enable(pause);
    FResume->Enable(resume);
    FStop->Enable(stop);
    for (wxBitmapButton* button : { FPause, FResume, FStop })
        button->Refresh(true);
}

// Picks the state whose name completes the text key in setProgress. The order of the tests
// matters: a refused start is reported before the scan result's error code is looked at, because
// that code does not describe the refusal.
void PageScan::refreshPage()
{
    if (!FDriver) {
        setProgress(0, "ScanInactive");
        return;
    }
    KNController& program = controller();
    // A cancelled or failed scan keeps the percentage it had reached, while a completed one and a
    // refused start fill the bar.
    const int percent = FDriver->progressPercent();
    if (FDriver->startRefused()) {
        setProgress(100, "ScanFailed");
        return;
    }
    if (FDriver->isScanEnded()) {
        const ErrorCodes::EResult code = program.scanResult()->getErrorCode();
        if (code == ErrorCodes::resOK)
            setProgress(100, "ScanCompleted");
        else if (code == ErrorCodes::resCancelled)
            setProgress(percent, "ScanCanceled");
        else
            setProgress(percent, "ScanFailed");
        return;
    }
    // The paused state counts only while a scan is running. The prompt number then tells the
    // reason for the pause: 2 selects the access text, 1 the space text, and other values the
    // plain paused text.
    const bool paused = program.isScanRunning() && FDriver->isScanPaused();
    if (paused && FDriver->suspendPrompt() == 2)
        setProgress(percent, "ScanPausedAccess");
    else if (paused && FDriver->suspendPrompt() == 1)
        setProgress(percent, "ScanPausedSpace");
    else if (paused)
        setProgress(percent, "ScanPaused");
    else
        setProgress(percent, "ScanActive");
}

bool PageScan::isPreviousEnabled() { return !controller().isScanRunning(); }

bool PageScan::isNextEnabled()
{
    // Not before the scan has run: the save page would save an earlier scan's results.
    return !controller().isScanRunning() && FDriver && FDriver->isScanEnded();
}

// Leaving drops the results, so the user must agree first, with No as the default answer.
// Returning false refuses the step, and a running scan refuses it without asking.
bool PageScan::onPrevious()
{
    KNController& program = controller();
    if (program.isScanRunning())
        return false;
    const int answer = program.showMessage(program.text("PageScan.DiscardResultsMessage"),
        program.text("PageScan.DiscardResultsTitle"), wxYES_NO | wxNO_DEFAULT, wxTheApp->GetTopWindow());
    if (answer != wxYES)
        return false;
    // The driver discards its own results where there is one; otherwise the scan result is cleared
    // directly.
    if (FDriver)
        FDriver->discardResults();
    else
        program.scanResult()->clear();
    return true;
}

wxWindow* PageScan::mainControl() { return FThumbnails; }

void PageScan::tick()
{
    // The driver goes first, so a preview it sets during its tick is drawn in the same tick.
    if (FDriver)
        FDriver->tick();
    if (FPreviewChanged)
        drawPreview();
}

// ---- progress ----

void PageScan::setProgress(int percent, const char* state)
{
    KNController& program = controller();
    Translation::VariableSet variables;
    variables.setInt("Progress", percent);
    // A refused start is reported as resBusy instead of whatever code the scan result holds.
    variables.setResult("ErrorCode",
        FDriver && FDriver->startRefused() ? ErrorCodes::resBusy : program.scanResult()->getErrorCode());
    // 64-bit: image files on fast storage pass 4 GB/s.
    variables.setUInt64("BPSCurrent", program.getScanBytesPerSecondNow());
    variables.setUInt64("BPSOverall", program.getScanBytesPerSecondTotal());
    variables.setUInt64("FileCount", program.scanResult()->getItemCount());
    variables.setUInt64("ErrorBlockCount", program.getScanErrorBlocks());
    // Without the paused time: the time left is estimated from it.
    const uint64_t elapsed = program.isScanRunning() || FDriver ? program.getScanMicrosRun() / 1000000 : 0;
    variables.setUInt64("SecondsElapsed", elapsed);
    // Estimated from the share done so far; empty until there is something to go on.
    const float done = program.isScanRunning() ? program.getScanProgress() : 0.0f;
    // The bounds avoid a division by zero at the start and an estimate of nothing at the end. With
    // 60 seconds run and 0.25 done, 60 * 0.75 / 0.25 gives 180 seconds left.
    if (done > 0.0f && done < 1.0f && elapsed > 0)
        variables.setUInt64("SecondsLeft", uint64_t(double(elapsed) * (1.0 - done) / done));
    else
        variables.set("SecondsLeft", "");

    FProgressState = state;
    // Keeps the painted share between 0 and 1, so neither rectangle in paintProgressBar gets a
    // negative width.
    FProgress = std::clamp(percent, 0, 100);
    FProgressPanel->Refresh(true);
    FProgressLabel->SetLabel(program.text(std::string("PageScan.Progress") + state, variables));
    fitProgressLine();
}

void PageScan::fitProgressLine()
{
    // The line wraps at the bar's width, and the bar takes its lines: it grows, never shrinks
    // while the page is shown, so that the preview above it does not jump with each text.
    const int width = FProgressLabel->GetSize().GetWidth();
    // Before the first layout the label has next to no width, and wrapping at that would give a
    // huge height that is never taken back.
    if (width < 20)
        return;
    const int height = FProgressLabel->textBlockSize(width).GetHeight();
    // The least height doubles as the record of the tallest text so far. It also ends the cycle of
    // Layout(), size event and another call here: once the height fits, nothing is laid out again.
    if (height <= FProgressLabel->GetMinSize().GetHeight())
        return;
    FProgressLabel->SetMinSize(wxSize(-1, height));
    Layout();
}

wxString PageScan::progressText() const { return FProgressLabel->GetLabel(); }

// Paints the done part in the progress colour and the rest in the background colour. Together they
// cover the whole client area, so no erasing is needed beforehand. At 25 percent of a 200 pixel
// bar, the first 50 pixels are filled.
void PageScan::paintProgressBar(wxDC& dc)
{
    const float fraction = float(FProgress) / 100.0f;
    const wxSize client = FProgressPanel->GetClientSize();
    const wxPoint origin = FProgressPanel->GetClientAreaOrigin();
    const int filled = int(float(client.GetWidth()) * fraction);
    const OEM::Value& value = controller().getOEM().value("UI/Styles/ProgressBar/ProgressColor");
    const wxColour fill = WXUtils::colourFromOEM(value);
    // Without this the rectangles would be drawn with an outline, which would show as a line
    // between the two parts.
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(fill));
    dc.DrawRectangle(origin.x, origin.y, filled, client.GetHeight());
    dc.SetBrush(wxBrush(FProgressPanel->GetBackgroundColour()));
    dc.DrawRectangle(origin.x + filled, origin.y, client.GetWidth() - filled, client.GetHeight());
}

void PageScan::OnProgressPaint(wxPaintEvent& event)
{
    event.Skip();
    if (auto* window = dynamic_cast<wxWindow*>(event.GetEventObject())) {
        // wxWidgets requires a wxPaintDC to be created inside the paint handler, and only there.
        wxPaintDC dc(window);
        paintProgressBar(dc);
    }
}

// Draws the bar itself in place of the default erasing. Skip() is not called, so the panel is not
// blanked first, which would make the bar flicker with each refresh.
void PageScan::OnProgressEraseBackground(wxEraseEvent& event)
{
    if (wxDC* dc = event.GetDC())
        paintProgressBar(*dc);
}

// ---- preview ----

wxSize PageScan::previewSize(const wxSize& picture, const wxSize& client)
{
    // A size of 0 by 0 tells drawPreview to hide the picture; it stands for an empty picture or a
    // panel under 10 pixels in either direction.
    if (picture.GetWidth() <= 0 || picture.GetHeight() <= 0 || client.GetWidth() < 10
        || client.GetHeight() < 10)
        return wxSize(0, 0);
    if (picture.GetWidth() <= client.GetWidth() && picture.GetHeight() <= client.GetHeight())
        return picture;
    const float byWidth = float(client.GetWidth()) / float(picture.GetWidth());
    const float byHeight = float(client.GetHeight()) / float(picture.GetHeight());
    // The smaller factor makes both sides fit and keeps the proportions; smaller pictures were
    // returned unscaled above. For 800 by 600 in 400 by 400 the factors are 0.5 and about 0.67, so
    // the result is 400 by 300.
    const float f = byWidth < byHeight ? byWidth : byHeight;
    // A very flat or narrow picture would round down to 0: a height of 2 scaled by 0.02 becomes 0
    // and is raised to 1, since an image cannot be rescaled to nothing.
    return wxSize(
        std::max(1, int(float(picture.GetWidth()) * f)), std::max(1, int(float(picture.GetHeight()) * f)));
}

// Only stores the picture. When several arrive between two ticks, just the last one is scaled and
// drawn.
void PageScan::setPreview(const wxBitmap& bitmap)
{
    FPreview = bitmap;
    FPreviewChanged = true;
}

void PageScan::drawPreview()
{
    FPreviewChanged = false;
    const wxSize client = FPreviewPanel->GetClientSize();
    const wxSize shown = FPreview.IsOk() ? previewSize(FPreview.GetSize(), client) : wxSize(0, 0);
    if (shown.GetWidth() > 0) {
        if (shown == FPreview.GetSize()) {
            FPreviewPicture->SetBitmap(FPreview);
        } else {
            // Scales a converted copy; FPreview keeps the full-size picture.
            wxImage image = FPreview.ConvertToImage();
            image.Rescale(shown.GetWidth(), shown.GetHeight(), wxIMAGE_QUALITY_NORMAL);
            FPreviewPicture->SetBitmap(wxBitmap(image));
        }
        FPreviewPicture->Show();
    } else {
        FPreviewPicture->SetBitmap(wxNullBitmap);
        FPreviewPicture->Hide();
    }
    // The picture's size or visibility has changed, so the sizer must centre it again.
    FPreviewPanel->Layout();
    FPreviewPanel->Refresh();
}

// ---- information ----

void PageScan::showItemInfo(KNApp::ScanResultItem* item)
{
    KNController& program = controller();
    if (item) {
        Translation::VariableSet variables;
        variables.set("Filename", Utils::displayText(item->getTargetFileName()));
        FInfoHeader->SetLabel(program.text("PageScan.MetaInfoHeader", variables));
    } else {
        FInfoHeader->SetLabel(wxEmptyString);
    }
    program.showMetaInfo(item, FInfoRows);
    // The panel has a fixed width: a long value (a maker's full name) wraps there instead of
    // running over its label.
    if (const int panelWidth = FInfoPanel->GetMinSize().GetWidth(); panelWidth > 0) {
        int labelWidth = 0;
        for (WXUtils::TransparentText* label : FInfoLabels)
            labelWidth = std::max(labelWidth, label->GetBestSize().GetWidth());
        // Each column has 5 pixels on either side.
        const int valueWidth = std::max(40, panelWidth - labelWidth - 20);
        for (WXUtils::TransparentText* value : FInfoValues)
            value->fitToWidth(valueWidth);
    }
    // The panel is laid out with the newly wrapped values first; FitInside then takes over the
    // scrolling range from the resulting size.
    FInfoPanel->Layout();
    FInfoScroll->FitInside();
    // Each file's details from their top: its name and type come first.
    FInfoScroll->Scroll(0, 0);
    Layout();
}

// ---- events ----

void PageScan::OnDestroy(wxWindowDestroyEvent& event)
{
    event.Skip();
    // Children send their destroy events here too.
    if (event.GetEventObject() == this)
        releaseDriver();
}

// This and the next two handlers only pass the click to the driver, and do nothing without one.
// They leave the buttons as they are; updateControls sets those from the driver's state.
void PageScan::OnBitmapbuttonpauseClick(wxCommandEvent& event)
{
    event.Skip();
    if (FDriver)
        FDriver->pause();
}

void PageScan::OnBitmapbuttonresumeClick(wxCommandEvent& event)
{
    event.Skip();
    if (FDriver)
        FDriver->resume();
}

void PageScan::OnBitmapbuttonstopClick(wxCommandEvent& event)
{
    event.Skip();
    if (FDriver)
        FDriver->confirmCancel();
}
