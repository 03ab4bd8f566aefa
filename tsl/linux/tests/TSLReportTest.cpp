// The report window under Xvfb on the built TSL.OEM and TSL's English: its controls, the rows'
// ticks and the click rule, Select all, none and Toggle, the preview rebuilt at most once per
// second of an injected clock and keeping its scroll position, the entries' pictures on the
// screen, saving (the name kept first, the question before replacing, pictures never
// rewritten, failures shown and the old report kept) and printing into a PostScript file.
#include "tsl/src/TSLReport.h"

#include "application/src/Configuration/ConfigNode.h"
#include "application/src/Configuration/ConfigValue.h"
#include "foundation/linux/tests/Unprivileged.h"
#include "gui/src/MessageWindow.h"
#include "tsl/linux/tests/ReportTesting.h"
#include "tsl/src/Operation/OperationBackup.h"
#include "tsl/src/Operation/OperationWipe.h"
#include "tsl/src/Operation/PatternOperations.h"
#include "tsl/src/ReportHTMLWindow.h"

#include <wx/bmpbuttn.h>
#include <wx/filedlg.h>
#include <wx/filesys.h>
#include <wx/generic/prntdlgg.h>
#include <wx/grid.h>
#include <wx/html/htmlcell.h>
#include <wx/mstream.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/testing.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ReportTesting;
using namespace TSL;

namespace {

// The toolkit's own print dialog accepted for all pages.
class AcceptPrintDialog : public wxExpectModalBase<wxGenericPrintDialog, AcceptPrintDialog> {
protected:
    // The dialog never appears: wxTEST_DIALOG's hook calls this in place of the modal loop, and
    // the returned id becomes the result of ShowModal.
    int OnInvoked(wxGenericPrintDialog* dialog) const override
    {
        // This takes the controls' values into the dialog's data, so it comes before the page
        // range is set; done afterwards it could overwrite that range.
        if (!dialog->TransferDataFromWindow())
            return wxID_CANCEL;
        // All pages, as a user picks them.
        wxPrintDialogData& data = dialog->GetPrintDialogData();
        // The range comes from the limits already in the data, so it fits a report of any page
        // count.
        data.SetFromPage(data.GetMinPage());
        data.SetToPage(data.GetMaxPage());
        return wxID_OK;
    }
};

// Presses the message window's button of a label: answers what that button ends the window with.
class PressButton : public wxExpectModalBase<MessageWindow, PressButton> {
public:
    // The label is compared with the button's whole text, so it must be given exactly as the
    // window shows it.
    explicit PressButton(const wxString& label)
        : FLabel(label)
    {
    }

protected:
    int OnInvoked(MessageWindow* window) const override
    {
        // No click is simulated: each pair holds a button's id and the result it stands for, and
        // the result of the first button with a matching label is returned to the caller of the
        // modal window.
        for (const auto& [id, result] : window->buttonResults())
            if (window->FindWindow(id)->GetLabel() == FLabel)
                return result;
        // The failure is not fatal, so the function still returns an id and the code waiting on
        // the dialog goes on.
        ADD_FAILURE() << "no button " << FLabel;
        return wxID_CANCEL;
    }

private:
    wxString FLabel;
};

// Encodes a 32 x 32 picture of one colour in memory. The encoding needs wxWidgets' PNG handler to
// be registered; if it fails, the test records a failure and gets whatever bytes were written.
std::vector<uint8_t> solidPNG(unsigned char red, unsigned char green, unsigned char blue)
{
    wxImage image(32, 32);
    image.SetRGB(wxRect(0, 0, 32, 32), red, green, blue);
    wxMemoryOutputStream out;
    EXPECT_TRUE(image.SaveFile(out, wxBITMAP_TYPE_PNG));
    std::vector<uint8_t> bytes(out.GetSize());
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

// Owns the report window and the time it sees. FNow counts microseconds, so 5000000 is five
// seconds after the epoch, and a test moves time by assigning to it. A test that destroys the
// window itself must set FReport to null, or TearDown would destroy it again.
class TSLReportTest : public ReportTest {
protected:
    TSLReport* FReport = nullptr; // destroyed by the test
    uint64_t FNow = 5000000;

    void open()
    {
        // Called after start() in each test here. The window has no parent, so nothing else
        // destroys it; that is left to TearDown or to the test.
        FReport = new TSLReport(nullptr);
        FReport->setClock([this] { return FNow; });
    }
    void TearDown() override
    {
        // Destroy on a top-level window only schedules the deletion. The pump lets it happen here,
        // before the base class takes down what the window still uses.
        if (FReport)
            FReport->Destroy();
        WXTesting::pump();
        ReportTest::TearDown();
    }
    std::string setting() const
    {
        const Configuration::ConfigValue* value = FController->getConfiguration()->findNode("ReportFileName");
        return value ? value->getString() : std::string("<none>");
    }
    // Row 0 reads the disk, row 1 wipes the volume and row 2 backs up the disk. Rows 0 and 2 name
    // the same device, which the count of saved pictures depends on.
    void queueThree()
    {
        showDevices({ FakeDevices::disk("PD:a") }, { FakeDevices::volume("LD:v") });
        queue(createPatternOperation(okDiagnosticSequentialRead, "PD:a"));
        queue(std::make_unique<OperationWipe>("LD:v"));
        queue(std::make_unique<OperationBackup>("PD:a"));
    }
    // The cell holds the row's index, followed by ":on" or ":off" once its tick has been set; a
    // bare index counts as ticked.
    wxString row(int index) const { return FReport->selectionList()->GetCellValue(index, 0); }
};

} // namespace

TEST_F(TSLReportTest, ItsControlsAndOneTickedRowPerQueuedOperation)
{
    start();
    queueThree();
    open();
    EXPECT_EQ(FReport->GetId(), 11000);
    EXPECT_EQ(FReport->GetTitle(), "Report");
    EXPECT_FALSE(FReport->HasFlag(wxRESIZE_BORDER));
    EXPECT_TRUE(FReport->HasFlag(wxCLOSE_BOX));
    EXPECT_TRUE(dynamic_cast<wxPanel*>(FReport->FindWindow(11001)));
    EXPECT_TRUE(dynamic_cast<ReportHTMLWindow*>(FReport->FindWindow(11006)));
    EXPECT_TRUE(dynamic_cast<wxGrid*>(FReport->FindWindow(11007)));
    const struct {
        int FPanel;
        int FButton;
        const char* FLabel;
    } buttons[]
        = { { 11002, 11003, "Select all" }, { 11012, 11004, "Select none" }, { 11013, 11005, "Toggle" },
              { 11014, 11009, "Save" }, { 11015, 11010, "Print" }, { 11016, 11008, "Close" } };
    // Each button sits in a panel of its own. Looking it up through that panel proves the nesting
    // as well as the id.
    for (const auto& button : buttons) {
        SCOPED_TRACE(button.FLabel);
        auto* panel = dynamic_cast<wxPanel*>(FReport->FindWindow(button.FPanel));
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->GetMinSize().GetWidth(), 84);
        auto* bitmapButton = dynamic_cast<wxBitmapButton*>(panel->FindWindow(button.FButton));
        ASSERT_TRUE(bitmapButton);
        EXPECT_TRUE(bitmapButton->GetBitmap().IsOk());
        // The caption is a static text beside the bitmap button, not the button's own label, so
        // the panel's children are searched for it.
        bool labelled = false;
        for (wxWindow* child : panel->GetChildren())
            if (auto* text = dynamic_cast<wxStaticText*>(child))
                labelled = labelled || text->GetLabel() == button.FLabel;
        EXPECT_TRUE(labelled);
    }

    wxGrid* list = FReport->selectionList();
    ASSERT_EQ(list->GetNumberRows(), 3);
    EXPECT_EQ(list->GetNumberCols(), 1);
    EXPECT_EQ(list->GetDefaultRowSize(), 44);
    for (int index = 0; index < 3; ++index) {
        EXPECT_EQ(row(index), wxString::Format("%i", index));
        EXPECT_TRUE(FReport->isRowTicked(index));
    }
    // The rows start as bare indexes that count as ticked, so toggling turns "0" into "0:off".
    FReport->toggle();
    EXPECT_EQ(row(0), "0:off");
    EXPECT_EQ(row(2), "2:off");
    FReport->flipRow(1);
    EXPECT_EQ(row(1), "1:on");
    // Row 1 is already on and row 2 is off, so this checks that selecting everything leaves a
    // ticked row ticked and does not flip it.
    FReport->selectAll();
    EXPECT_EQ(row(1), "1:on");
    EXPECT_EQ(row(2), "2:on");
    FReport->selectNone();
    for (int index = 0; index < 3; ++index)
        EXPECT_FALSE(FReport->isRowTicked(index));
    // An existing suffix is replaced, not appended to: "12:on" becomes "12:off", while a bare "7"
    // gains its suffix.
    EXPECT_EQ(TSLReport::tickText("12:on", false), "12:off");
    EXPECT_EQ(TSLReport::tickText("7", true), "7:on");

    // A click flips its row from the horizontal space (6) to there plus the checkbox's width
    // (16), exclusive.
    const struct {
        int FX;
        bool FFlips;
    } clicks[] = { { 5, false }, { 6, true }, { 21, true }, { 22, false }, { 120, false } };
    // The clicks build on each other, so each is compared with the state just before it. Row 1
    // starts unticked: 5 leaves it, 6 ticks it, 21 unticks it, and 22 and 120 leave it, since 6 +
    // 16 = 22 is already outside.
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.FX);
        const bool before = FReport->isRowTicked(1);
        // The event is made by hand with the wanted x and handled within ProcessEvent, so the tick
        // can be read straight afterwards without pumping.
        wxGridEvent event(list->GetId(), wxEVT_GRID_CELL_LEFT_CLICK, list, 1, 0, click.FX, 10);
        list->GetEventHandler()->ProcessEvent(event);
        EXPECT_EQ(FReport->isRowTicked(1), click.FFlips ? !before : before);
    }
}

TEST_F(TSLReportTest, RowsShowTheirTickAndARealClickOnTheCheckboxFlipsIt)
{
    std::string missing;
    if (!WXTesting::havePrograms({ "xdotool" }, missing))
        GTEST_SKIP() << missing << " is not installed";
    start();
    queueThree();
    open();
    // The top left corner keeps the window on the screen, where the pointer can reach it and the
    // screenshots show it.
    FReport->SetPosition(wxPoint(0, 0));
    FReport->Show();
    WXTesting::pumpUntil([&] { return FReport->IsShownOnScreen(); });
    wxGrid* list = FReport->selectionList();

    // The checkbox of a row: 16 x 16 at the horizontal space (6), centred in the 44-pixel row.
    const auto checkbox = [&](int row) {
        // CellToRect answers in the grid's own coordinates. Adding the grid window's screen
        // position gives screen coordinates as long as the list is not scrolled, which holds for
        // these three rows.
        const wxRect cell = list->CellToRect(row, 0);
        const wxPoint origin = list->GetGridWindow()->GetScreenPosition();
        return wxRect(origin.x + cell.x + 6, origin.y + cell.y + (44 - 16) / 2, 16, 16);
    };
    // The check mark's green.
    const auto checked = [&](const wxImage& screen, int row) {
        const wxRect box = checkbox(row);
        // GetBottom and GetRight of a wxRect are the last pixels inside it, so the comparison with
        // <= covers all 16 rows and columns.
        for (int y = box.GetTop(); y <= box.GetBottom(); ++y)
            for (int x = box.GetLeft(); x <= box.GetRight(); ++x)
                if (WXTesting::near(WXTesting::pixel(screen, x, y), wxColour(0x2e, 0x7d, 0x32), 40))
                    return true;
        return false;
    };
    wxImage screen;
    // Painting follows the window's appearance with a delay, so the condition is put to
    // screenshots instead of being checked once.
    EXPECT_TRUE(WXTesting::screenUntil(
        [&](const wxImage& shot) { return checked(shot, 0) && checked(shot, 1) && checked(shot, 2); },
        screen));

    const wxRect box = checkbox(1);
    // Eight pixels from the box's corner is the middle of the 16-pixel checkbox.
    ASSERT_TRUE(WXTesting::runQuietly(
        "xdotool mousemove " + std::to_string(box.x + 8) + " " + std::to_string(box.y + 8) + " click 1"));
    EXPECT_TRUE(WXTesting::pumpUntil([&] { return !FReport->isRowTicked(1); }));
    EXPECT_EQ(row(1), "1:off");
    // Idle time during the pumping may already have built the preview, so either an outdated
    // preview or at least one build is accepted.
    EXPECT_TRUE(FReport->isPreviewOutOfDate() || FReport->previewBuildCount() > 0);
    EXPECT_TRUE(WXTesting::screenUntil(
        [&](const wxImage& shot) { return checked(shot, 0) && !checked(shot, 1) && checked(shot, 2); },
        screen));

    // A click on the row's text selects the row and leaves its tick.
    ASSERT_TRUE(WXTesting::runQuietly(
        "xdotool mousemove " + std::to_string(box.x + 80) + " " + std::to_string(box.y + 8) + " click 1"));
    // The click landed 80 pixels right of the checkbox's left edge, at 86 in the cell and so well
    // past the limit of 22. Waiting for the selection proves the click arrived before the tick is
    // checked as unchanged.
    EXPECT_TRUE(WXTesting::pumpUntil([&] { return list->IsInSelection(1, 0); }));
    EXPECT_FALSE(FReport->isRowTicked(1));
}

TEST_F(TSLReportTest, ItHearsTheQueueWhileOpenAndNotAfter)
{
    start();
    showDevices({ FakeDevices::disk("PD:a") });
    queue(createPatternOperation(okDiagnosticSequentialRead, "PD:a"));
    open();
    // Building the preview first clears the out-of-date mark, so finding it set after the run
    // shows that the run's notifications reached the window.
    ASSERT_TRUE(FReport->refreshPreviewIfDue());
    ASSERT_FALSE(FReport->isPreviewOutOfDate());
    // The fake disk's node does not exist: the run ends at once, with a start and an end.
    OperationManager& manager = FController->getOperationManager();
    manager.start();
    // The operation runs on its own thread. The GUI thread must keep handling events meanwhile, so
    // this pumps instead of blocking.
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return !FController->isOperationThreadActive(); }, 20));
    EXPECT_TRUE(FReport->isPreviewOutOfDate());
    EXPECT_EQ(manager.getOperation(0)->getStatus().FState, osFailed);

    // Gone, it is no listener any more (a run after it would reach freed memory otherwise).
    FReport->Destroy();
    // Keeps TearDown from destroying the window a second time.
    FReport = nullptr;
    // Carries out the pending deletion, so the window is really gone before the second run sends
    // its notifications.
    WXTesting::pump();
    queue(createPatternOperation(okDiagnosticSequentialRead, "PD:a"));
    manager.start();
    EXPECT_TRUE(WXTesting::pumpUntil([&] { return !FController->isOperationThreadActive(); }, 20));
}

TEST_F(TSLReportTest, ThePreviewFindsPicturesNamedBareInTheApplicationDataFolder)
{
    start();
    open();
    const wxString folder = wxString::FromUTF8(FController->appUserDataPath());
    const struct {
        wxHtmlURLType FType;
        const char* FURL;
        const char* FName; // redirected to this name in the folder; null: opened as it is
    } cases[] = {
        { wxHTML_URL_IMAGE, "900150983CD24FB0D6963F7D28E17F72", "900150983CD24FB0D6963F7D28E17F72" },
        { wxHTML_URL_IMAGE, "file:900150983CD24FB0D6963F7D28E17F72", "900150983CD24FB0D6963F7D28E17F72" },
        { wxHTML_URL_IMAGE, "a b#c", "a b#c" }, // escaped in the address
        { wxHTML_URL_IMAGE, "pictures/A", nullptr },
        { wxHTML_URL_IMAGE, "file:/usr/share/A", nullptr },
        { wxHTML_URL_IMAGE, "http://x/", nullptr },
        { wxHTML_URL_PAGE, "A", nullptr },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.FURL);
        wxString redirect;
        // Asks the preview directly what it would do with an address, as the HTML window does
        // while loading a page, so no picture has to exist.
        const wxHtmlOpeningStatus status = FReport->preview()->OnOpeningURL(each.FType, each.FURL, &redirect);
        if (!each.FName) {
            EXPECT_EQ(status, wxHTML_OPEN);
            continue;
        }
        EXPECT_EQ(status, wxHTML_REDIRECT);
        // Turning the address back into a path undoes the escaping. In "a b#c" an unescaped #
        // would start an anchor and cut the name short.
        EXPECT_EQ(wxFileSystem::URLToFileName(redirect).GetFullPath(), folder + "/" + each.FName);
    }
}

TEST_F(TSLReportTest, AnEmptyQueueShowsTheDocumentWithoutEntries)
{
    start();
    open();
    EXPECT_EQ(FReport->selectionList()->GetNumberRows(), 0);
    // The first build is due even without entries, so the call answers true.
    EXPECT_TRUE(FReport->refreshPreviewIfDue());
    const wxString page = FReport->preview()->ToText();
    // The creation time comes from the injected clock: 5000000 microseconds give 00:00:05.
    EXPECT_NE(page.Find("Created 1970/01/01 00:00:05 UTC"), wxNOT_FOUND) << page;
}

TEST_F(TSLReportTest, ThePreviewIsRebuiltAtMostOncePerSecondAndKeepsItsScrollPosition)
{
    start();
    showDevices({ FakeDevices::disk("PD:a") });
    // Forty entries make the page taller than the preview, which the scroll check below needs.
    for (int index = 0; index < 40; ++index)
        queue(std::make_unique<OperationWipe>("PD:a"));
    open();
    FReport->Show();
    WXTesting::pumpUntil([&] { return FReport->IsShownOnScreen(); });
    FNow = 5000000;
    WXTesting::pump();
    // Idle time during the pumping built the first preview at 5000000, and the one-second limit
    // counts from there.
    ASSERT_EQ(FReport->previewBuildCount(), 1);
    EXPECT_FALSE(FReport->isPreviewOutOfDate());
    FReport->preview()->Scroll(0, 25);
    int x = 0;
    int y = 0;
    FReport->preview()->GetViewStart(&x, &y);
    // If the preview had not scrolled, the position would be 0 before and after the rebuild and
    // the comparison would prove nothing.
    ASSERT_GT(y, 0);

    // 50 status changes within the same second: out of date, not rebuilt.
    for (int change = 0; change < 50; ++change) {
        // The last change comes at 5000000 + 49 * 19000 = 5931000, still less than a second after
        // the build, so neither idle time nor the direct call may rebuild.
        FNow = 5000000 + uint64_t(change) * 19000;
        FReport->onOperationStatusChanged("ID00001");
        WXTesting::pump();
        (void)FReport->refreshPreviewIfDue();
    }
    EXPECT_EQ(FReport->previewBuildCount(), 1);
    EXPECT_TRUE(FReport->isPreviewOutOfDate());

    // Once the second turns, the next idle time rebuilds it, once.
    FNow = 6000000;
    // Exactly 1000000 microseconds have passed since the first build, which is enough: the limit
    // includes the full second.
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return FReport->previewBuildCount() == 2; }));
    EXPECT_EQ(FReport->lastPreviewTime(), 6000000u);
    // A further round of idle time with no new change must not build again.
    WXTesting::pump();
    EXPECT_EQ(FReport->previewBuildCount(), 2);
    // Starting at -1 keeps a position that was never filled in from passing as equal.
    int afterX = -1;
    int afterY = -1;
    FReport->preview()->GetViewStart(&afterX, &afterY);
    EXPECT_EQ(afterX, x);
    EXPECT_EQ(afterY, y);

    // Every notification and selection change makes it out of date again.
    FReport->onAllOperationsFinished();
    EXPECT_TRUE(FReport->isPreviewOutOfDate());
}

TEST_F(TSLReportTest, ThePreviewShowsTheEntriesPictures)
{
    // A solid magenta operation picture and a solid cyan disk picture, easy to find on screen.
    start(changedBase([](OEM::Group& root) {
        const std::vector<uint8_t> magenta = solidPNG(255, 0, 255);
        const std::vector<uint8_t> cyan = solidPNG(0, 255, 255);
        OEM::Group& icons = root.group("UI/Graphics/OperationIcons");
        // The product file already has this value, so it is removed before the replacement is
        // added under the same name.
        icons.removeValue("RepairWrite");
        icons.addValue("RepairWrite", OEM::Variant(magenta.data(), uint32_t(magenta.size())));
        OEM::Group& disk = root.group("UI/Config/DeviceList/Icons/ZDisk");
        disk.removeValue("Image");
        disk.addValue("Image", OEM::Variant(cyan.data(), uint32_t(cyan.size())));
    }));
    showDevices({ FakeDevices::disk("PD:a") });
    queue(std::make_unique<OperationWipe>("PD:a"));
    open();
    FReport->SetPosition(wxPoint(0, 0));
    FReport->Show();
    WXTesting::pumpUntil([&] { return FReport->IsShownOnScreen(); });
    WXTesting::pump();
    ASSERT_EQ(FReport->previewBuildCount(), 1);

    const wxRect area = FReport->preview()->GetScreenRect();
    const auto found = [&](const wxImage& screen, const wxColour& colour) {
        // A match needs the colour at a pixel and again 20 pixels right and down, so a stray
        // coloured pixel does not count. A 32-pixel picture has room for both points.
        for (int y = area.GetTop(); y < area.GetBottom(); ++y)
            for (int x = area.GetLeft(); x < area.GetRight(); ++x)
                if (WXTesting::near(WXTesting::pixel(screen, x, y), colour, 8)
                    && WXTesting::near(WXTesting::pixel(screen, x + 20, y + 20), colour, 8))
                    return true;
        return false;
    };
    wxImage screen;
    EXPECT_TRUE(WXTesting::screenUntil(
        [&](const wxImage& shot) {
            return found(shot, wxColour(255, 0, 255)) && found(shot, wxColour(0, 255, 255));
        },
        screen));
    // The preview found them in the application data folder, where it wrote them.
    EXPECT_EQ(namesIn(FController->appUserDataPath()).size(), 2u);
}

// Every column of the report can be seen in the preview of the window at its size: the header
// cells of Time and Throughput and the values under them lie inside the preview's width, not
// beyond a horizontal scroll (a screenshot in the working folder).
TEST_F(TSLReportTest, ThePreviewShowsEveryColumn)
{
    start();
    FakeDevices::Disk disk = FakeDevices::disk("PD:virtual/block/loop12");
    disk.FVendor = "ATA";
    disk.FModel = "Samsung SSD 870 EVO 1TB";
    disk.FSerial = "S6PTNM0T512345X";
    showDevices({ disk });
    // A finished status with a duration and a byte count fills the Time and Throughput cells, so
    // the unit "MB/s" occurs on the page.
    OperationStatus status;
    status.FState = osCompleted;
    status.FElapsed = 2500000;
    status.FIOByteCount = 5u << 20;
    queue(std::make_unique<OperationBackup>("PD:virtual/block/loop12"))->setStatus(status);
    open();
    FReport->SetPosition(wxPoint(0, 0));
    FReport->Show();
    WXTesting::pumpUntil([&] { return FReport->IsShownOnScreen(); });
    WXTesting::pump();
    const wxImage screen = WXTesting::screenshot();
    // The window's rectangle is cut to the screen because GetSubImage needs one that lies inside
    // the image. The checks below do not depend on the picture.
    if (screen.IsOk())
        (void)screen.GetSubImage(FReport->GetScreenRect().Intersect(wxRect(0, 0, screen.GetWidth(), screen.GetHeight())))
            .SaveFile("tslreport-preview.png", wxBITMAP_TYPE_PNG);
    // The laid-out cells give exact positions, so the check needs no reading of pixels.
    const wxHtmlContainerCell* root = FReport->preview()->GetInternalRepresentation();
    ASSERT_NE(root, nullptr);
    const int visible = FReport->preview()->GetClientSize().GetWidth();
    std::map<std::string, int> rightEdges;
    // Walks the leaf cells, which hold the words, from the first to the end of the page.
    for (wxHtmlTerminalCellsInterator cell(root->GetFirstTerminal(), nullptr); cell; ++cell) {
        const std::string word = cell->ConvertToText(nullptr).utf8_string();
        // A cell's own position is relative to its parent; GetAbsPos adds up the parents, giving a
        // right edge that can be compared with the client width.
        const int right = cell->GetAbsPos().x + cell->GetWidth();
        // A word may occur in several cells, and the rightmost one counts. A new entry starts at
        // 0.
        rightEdges[word] = std::max(rightEdges[word], right);
    }
    for (const char* word : { "Time", "Throughput", "MB/s" }) {
        bool found = false;
        for (const auto& [text, right] : rightEdges)
            if (text.find(word) != std::string::npos) {
                found = true;
                EXPECT_LE(right, visible) << word << " in \"" << text << "\"";
            }
        // Without this a column missing from the page would pass, since no cell would be there to
        // compare.
        EXPECT_TRUE(found) << word;
    }
}

TEST_F(TSLReportTest, SavingKeepsTheNameFirstAsksBeforeReplacingAndNeverRewritesAPicture)
{
    start();
    queueThree();
    open();
    const std::string folder = FScratch / "saved";
    fs::create_directories(folder);
    const std::string path = folder + "/index.html";
    std::string proposed;
    std::string filter;
    std::string chosen;
    const auto answer = [&](const std::string& path) { chosen = path; };
    // Stands in for the file dialog: it records what the window proposes and returns the current
    // value of chosen, captured by reference, so answer() sets the outcome of the next save. An
    // empty string means cancelled.
    FReport->setFileChooser([&](const TSLReport::FileRequest& request) {
        proposed = request.FFolder + "|" + request.FName;
        filter = request.FMessage + ": " + request.FFilter;
        return chosen;
    });

    answer(path);
    FReport->save();
    // Nothing has been stored yet, so the folder is empty and the default name is proposed.
    EXPECT_EQ(proposed, "|index.html");
    EXPECT_EQ(filter, "Save the report as: HTML documents(*.html)|*.html|All files(*.*)|*.*");
    EXPECT_EQ(setting(), path);
    EXPECT_TRUE(FController->FMessages.empty());
    const std::set<std::string> saved = namesIn(folder);
    // The document, three operation pictures, the disk's picture (shared by two entries) and the volume's.
    EXPECT_EQ(saved.size(), 6u);
    const std::string first = readFile(path);
    EXPECT_NE(first.find("Back up into an image file"), std::string::npos);
    // Searching backwards from position 0 can match only at the very start of the document.
    EXPECT_NE(first.rfind("<!DOCTYPE html>", 0), std::string::npos);

    // Cancelled: nothing changes.
    answer("");
    FReport->save();
    // The proposal now comes from the name stored by the first save, split into folder and file
    // name.
    EXPECT_EQ(proposed, folder + "|index.html");
    EXPECT_TRUE(FController->FMessages.empty());

    // The same file again: the new name is stored before the question; No writes nothing.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    // Dating the files back a day makes a rewrite visible in the modification time even when the
    // contents come out the same.
    for (const std::string& name : saved)
        fs::last_write_time(folder + "/" + name, old);
    FController->FOnMessage = [&] { EXPECT_EQ(setting(), path); };
    FController->FAnswer = wxNO;
    answer(path);
    FReport->save();
    ASSERT_EQ(FController->FMessages.size(), 1u);
    EXPECT_EQ(FController->FMessages[0].FText, path + " exists already. Do you want to replace it?");
    EXPECT_EQ(FController->FMessages[0].FCaption, "Replace the report?");
    // The mask checks that both buttons are offered and that No is the default, and ignores other
    // style bits.
    EXPECT_EQ(FController->FMessages[0].FStyle & (wxYES_NO | wxNO_DEFAULT), wxYES_NO | wxNO_DEFAULT);
    EXPECT_EQ(readFile(path), first);
    EXPECT_EQ(fs::last_write_time(path), old);

    // No to another name, then the next save proposes that name.
    FController->FOnMessage = nullptr;
    const std::string other = FScratch / "elsewhere.html";
    writeFile(other, "keep");
    answer(other);
    FReport->save();
    EXPECT_EQ(readFile(other), "keep");
    answer("");
    FReport->save();
    // The refused name is proposed although nothing was written there, which shows that it was
    // stored before the question.
    EXPECT_EQ(proposed, FScratch.path().string() + "|elsewhere.html");

    // Yes: the document is written anew, every picture stays as it was.
    FController->FAnswer = wxYES;
    // Clearing the ticks and flipping row 2 leaves the backup alone ticked, so the new document
    // must differ and must not mention the wipe.
    FReport->selectNone();
    FReport->flipRow(2);
    answer(path);
    FReport->save();
    const std::string second = readFile(path);
    EXPECT_NE(second, first);
    EXPECT_EQ(second.find("Wipe (destroys data)"), std::string::npos);
    EXPECT_NE(second.find("Back up into an image file"), std::string::npos);
    // Pictures that the smaller report no longer uses stay in the folder; saving does not tidy up.
    EXPECT_EQ(namesIn(folder), saved);
    for (const std::string& name : saved)
        if (name != "index.html") {
            EXPECT_EQ(fs::last_write_time(folder + "/" + name), old) << name;
        }

    // Nothing ticked, into a new folder: the document alone.
    FReport->selectNone();
    const std::string empty = FScratch / "empty";
    fs::create_directories(empty);
    answer(empty + "/index.html");
    FReport->save();
    EXPECT_EQ(namesIn(empty), std::set<std::string> { "index.html" });
    // With nothing ticked the document has no entry row.
    EXPECT_EQ(readFile(empty + "/index.html").find("<tr><td>"), std::string::npos);
}

// Through the program's own message window: Yes replaces the report, No keeps it.
TEST_F(TSLReportTest, TheRealQuestionAnsweredYesReplacesTheReport)
{
    start();
    queueThree();
    open();
    const std::string path = FScratch / "index.html";
    FReport->setFileChooser([&](const TSLReport::FileRequest&) { return path; });
    // The controller now opens the real message window instead of answering with FAnswer, and
    // PressButton takes it over.
    FController->FRealWindow = true;
    writeFile(path, "old report");
    // The macro also fails the test if the save ends without showing the question.
    wxTEST_DIALOG(FReport->save(), PressButton("No"));
    EXPECT_EQ(readFile(path), "old report");
    wxTEST_DIALOG(FReport->save(), PressButton("Yes"));
    // One question for each save, and no message about a failure.
    EXPECT_EQ(FController->FMessages.size(), 2u);
    EXPECT_NE(readFile(path).find("Back up into an image file"), std::string::npos);
}

TEST_F(TSLReportTest, AFailedSaveShowsTheResultAndKeepsTheOldReport)
{
    start();
    queueThree();
    open();
    // A folder where the file would be: refused, and said so.
    const std::string folderInTheWay = FScratch / "index.html";
    fs::create_directories(folderInTheWay);
    std::string proposed;
    std::string filter;
    std::string chosen;
    const auto answer = [&](const std::string& path) { chosen = path; };
    FReport->setFileChooser([&](const TSLReport::FileRequest& request) {
        proposed = request.FFolder + "|" + request.FName;
        filter = request.FMessage + ": " + request.FFilter;
        return chosen;
    });
    FController->FAnswer = wxYES;
    answer(folderInTheWay);
    FReport->save();
    // A single message means that the folder was refused without a question about replacing it.
    ASSERT_EQ(FController->FMessages.size(), 1u);
    EXPECT_EQ(FController->FMessages[0].FCaption, "Report not saved");
    EXPECT_EQ(FController->FMessages[0].FText,
        "The report could not be saved as " + folderInTheWay + ".\nAn invalid value was given.");
    EXPECT_TRUE(fs::is_directory(folderInTheWay));

    // A folder the user may not write: access denied, the old report whole.
    const std::string locked = FScratch / "locked";
    fs::create_directories(locked);
    writeFile(locked + "/index.html", "old report");
    ::chmod(locked.c_str(), 0555);
    fs::create_directories(FScratch / "child");
    // Root would pass over the folder's mode bits, so the write runs without privileges. Calling
    // writeReport directly gives the result code without the file chooser or the message.
    LinuxTest::runUnprivileged(FScratch / "child",
        [&] { EXPECT_EQ(FReport->writeReport(locked + "/index.html"), ErrorCodes::resAccessDenied); });
    ::chmod(locked.c_str(), 0755);
    EXPECT_EQ(readFile(locked + "/index.html"), "old report");
    // The failed attempt left neither pictures nor a partly written file beside the old report.
    EXPECT_EQ(namesIn(locked), std::set<std::string> { "index.html" });
}

TEST_F(TSLReportTest, PrintsAPostScriptDocument)
{
    start();
    queueThree();
    open();
    // GTK's print dialog cannot run headless: the toolkit's own PostScript printing, into a file.
    wxPrintFactory::SetPrintFactory(new wxNativePrintFactory);
    const std::string output = FScratch / "report.ps";
    // Sends the output to a file, which the test can read, instead of a printer.
    FReport->setPrintSetup([&](wxPrintData& data) {
        data.SetPrintMode(wxPRINT_MODE_FILE);
        data.SetFilename(wxString::FromUTF8(output));
    });
    wxTEST_DIALOG(FReport->print(), AcceptPrintDialog());
    const std::string postscript = readFile(output);
    EXPECT_EQ(postscript.rfind("%!PS-Adobe", 0), 0u) << postscript.substr(0, 64);
    EXPECT_NE(postscript.find("%%Page: 1"), std::string::npos);
    EXPECT_NE(postscript.find("showpage"), std::string::npos);
    // Both pictures of each of the three entries, found in the application data folder.
    size_t pictures = 0;
    // The search starts after the prolog, where the operator's name may occur without drawing
    // anything. If the prolog's end is missing, the search starts past the text and the count
    // stays 0.
    for (size_t at = postscript.find("colorimage", postscript.find("%%EndProlog")); at != std::string::npos;
         at = postscript.find("colorimage", at + 1))
        ++pictures;
    // Three entries with two pictures each are drawn separately, so the disk's picture counts
    // twice here, unlike among the saved files.
    EXPECT_EQ(pictures, 6u);
}

TEST_F(TSLReportTest, AProductFileWithoutTheWindowsValuesEndsTheProgramWithTheFatalErrorBox)
{
    if (std::system("command -v xdotool > /dev/null") != 0)
        GTEST_SKIP() << "xdotool is not installed";
    const std::string base = changedBase(
        [](OEM::Group& root) { root.group("UI/Config/ReportSelectionList").removeValue("ItemHeight"); });
    const std::string errors = FScratch / "stderr";
    // The fatal error ends the whole program, so it runs in a child process whose exit status and
    // error output can be examined.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The descriptor itself closes at exec, while the copy that dup2 makes as stderr does not
        // inherit that flag and stays open for the program.
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(err, 2);
        ::execl(TSL_START_PROGRAM, TSL_START_PROGRAM, base.c_str(), "report", static_cast<char*>(nullptr));
        // Reached only if exec failed. _Exit skips the test program's exit handlers in the forked
        // copy, and 98 cannot be mistaken for the expected 1.
        std::_Exit(98);
    }
    const std::string id = FScratch / "id.txt";
    // The search waits until the box appears, and the timeout turns a box that never comes into a
    // failed check.
    EXPECT_EQ(std::system(("timeout 60 xdotool search --sync --name '^Fatal Error$' > " + id).c_str()), 0);
    std::string window;
    std::ifstream(id) >> window;
    if (!window.empty()) {
        // Return closes the box, which lets the program go on to its exit; the box needs the focus
        // first to receive the key.
        EXPECT_EQ(std::system(("xdotool windowfocus --sync " + window + " key Return").c_str()), 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The exit code has a meaning only after a normal exit, so an end by a signal stops the test
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(readFile(errors).find("Could not open the report window"), std::string::npos)
        << readFile(errors);
}
