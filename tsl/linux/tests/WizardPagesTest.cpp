// The wizard pages on the built TSL.OEM and English under Xvfb, driven through their controls'
// own events: the list page's check boxes and the question before a writing entry, the footer
// wrapped anew at every size, the request sizes and sliders of the test pages, the wipe and
// format choices, and the image file of the backup and restore pages through the file selector
// (answered by the test; a name with non-ASCII letters goes round in UTF-8); every choice and
// header whole.
#include "tsl/linux/tests/WizardTesting.h"

#include "application/src/Configuration/ConfigNode.h"
#include "tsl/src/DeviceAccess.h"
#include "tsl/src/Operation/OperationBackup.h"
#include "tsl/src/Operation/OperationBenchmarkSequentialRead.h"
#include "tsl/src/Operation/OperationDiagnosticSequentialRead.h"
#include "tsl/src/Operation/OperationFormat.h"
#include "tsl/src/Operation/OperationRestore.h"
#include "tsl/src/Operation/OperationWipe.h"
#include "tsl/src/Wizard/TSLWizard.h"
#include "tsl/src/Wizard/TSLWizardPageBackupRestore.h"
#include "tsl/src/Wizard/TSLWizardPageConfigureBenchmark.h"
#include "tsl/src/Wizard/TSLWizardPageConfigureDiagnostic.h"
#include "tsl/src/Wizard/TSLWizardPageFormat.h"
#include "tsl/src/Wizard/TSLWizardPageOperationList.h"
#include "tsl/src/Wizard/TSLWizardPageWipe.h"
#include "tsl/src/Wizard/WizardControllerBenchmark.h"

#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/filedlg.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <memory>
#include <sstream>

using namespace TSL;
using WizardTesting::click;
using WizardTesting::TestController;
using WizardTesting::WizardTest;

namespace {

void select(wxChoice* choice, const wxString& item)
{
    choice->SetStringSelection(item);
    wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
    event.SetEventObject(choice);
    event.SetInt(choice->GetSelection());
    event.SetString(item);
    choice->GetEventHandler()->ProcessEvent(event);
}

void move(wxSlider* slider, int value)
{
    slider->SetValue(value);
    wxCommandEvent event(wxEVT_SLIDER, slider->GetId());
    event.SetEventObject(slider);
    event.SetInt(value);
    slider->GetEventHandler()->ProcessEvent(event);
}

class SelectorAnswer {
public:
    explicit SelectorAnswer(std::vector<std::string> answers)
        : FAnswers(std::move(answers))
    {
        TSLWizardPageBackupRestore::setFileSelector(
            [this](const TSLWizardPageBackupRestore::FileRequest& request) {
                FRequests.push_back(request);
                if (FAnswers.empty())
                    return std::string();
                std::string answer = FAnswers.front();
                FAnswers.erase(FAnswers.begin());
                return answer;
            });
    }
    ~SelectorAnswer() { TSLWizardPageBackupRestore::setFileSelector(nullptr); }
    std::vector<TSLWizardPageBackupRestore::FileRequest> FRequests;

private:
    std::vector<std::string> FAnswers;
};

} // namespace

TEST_F(WizardTest, ListPageEntriesAndTheirQuestion)
{
    TestController& controller = start();
    TSLWizardPageOperationList page(parent(), wxSize(400, 300));
    EXPECT_EQ(page.GetId(), 10400);
    EXPECT_EQ(page.panel()->GetId(), 10402);
    EXPECT_EQ(page.panelContent()->GetId(), 10401);
    EXPECT_EQ(page.GetClassInfo()->GetClassName(), wxString("TSLWizardPageOperationList"));
    page.addEntry("read", true, true, "");
    page.addEntry("write one", false, true, "Destroys A");
    page.addEntry("write two", false, true, "Destroys B");
    page.addEntry("greyed", true, false, "");
    const auto& entries = page.entries();
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].FCheckBox->GetId(), 13000 + int(i));
    EXPECT_FALSE(entries[3].FCheckBox->IsEnabled());
    EXPECT_TRUE(page.isEntryChecked(3)) << "a greyed entry still tells its state";
    EXPECT_THROW((void)page.isEntryChecked(4), std::out_of_range);

    const struct {
        const char* FStep;
        size_t FEntry;
        std::vector<int> FAnswers; // scripted; empty: no question may be asked
        bool FChecked;
    } steps[] = {
        { "a reading entry never asks", 0, {}, false },
        { "nor when ticked again", 0, {}, true },
        { "a writing entry asks; No leaves it unticked", 1, { wxNO }, false },
        { "the window closed counts as No", 1, { wxID_CANCEL }, false },
        { "Yes ticks it", 1, { wxYES }, true },
        { "another writing entry goes without asking", 2, {}, true },
        { "unticking never asks", 1, {}, false },
        { "unticking the other too", 2, {}, false },
        { "alone again, it asks", 2, { wxNO }, false },
        { "and Yes ticks it", 2, { wxYES }, true },
    };
    for (const auto& step : steps) {
        controller.FAsked.clear();
        controller.FAnswers.assign(step.FAnswers.begin(), step.FAnswers.end());
        if (step.FAnswers.empty())
            controller.FAnswers.push_back(-999); // a question would take it
        click(entries[step.FEntry].FCheckBox);
        EXPECT_EQ(controller.FAsked.size(), step.FAnswers.size()) << step.FStep;
        EXPECT_EQ(page.isEntryChecked(step.FEntry), step.FChecked) << step.FStep;
        if (!controller.FAsked.empty()) {
            EXPECT_EQ(controller.FAsked.back(), entries[step.FEntry].FWarning) << step.FStep;
            EXPECT_EQ(controller.FStyles.back(), long(wxYES_NO | wxNO_DEFAULT)) << step.FStep;
        }
    }
}

// Every size wraps the whole footer anew, so that line breaks never pile up.
TEST_F(WizardTest, TheFooterWrapsFromItsWholeTextAtEverySize)
{
    start();
    parent(true);
    TSLWizardPageOperationList page(parent(), wxSize(400, 300));
    const std::string footer = "A footer long enough to need a few lines when the page is narrow, "
                               "and one or two when it is wide; every size wraps it from the start.";
    page.setFooter(footer);
    const auto lines = [&] {
        const wxString text = page.labelFooter()->GetLabel();
        return 1 + std::count(text.begin(), text.end(), '\n');
    };
    // The footer rewraps on the page's size event, which a busy toolkit may deliver after the
    // events pending now: each size is waited for by its wrapping, never for a time.
    page.SetSize(200, 300);
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return lines() > 1; }, 30)) << lines() << " lines when narrow";
    const auto narrow = lines();
    page.SetSize(400, 300);
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return lines() < narrow; }, 30)) << lines() << " lines, " << narrow << " narrow";
    const auto wide = lines();
    for (int i = 0; i < 3; ++i) {
        page.SetSize(200, 300);
        EXPECT_TRUE(WXTesting::pumpUntil([&] { return lines() == narrow; }, 30)) << lines() << " lines, " << narrow;
        page.SetSize(400, 300);
        EXPECT_TRUE(WXTesting::pumpUntil([&] { return lines() == wide; }, 30)) << lines() << " lines, " << wide;
    }
    EXPECT_EQ(page.footerText(), footer);
}

TEST_F(WizardTest, RequestSizesOfTheTestPages)
{
    start();
    OperationDiagnosticSequentialRead operation("LD:vol");
    const struct {
        uint32_t FBlocks;
        const char* FShown;
    } cases[]
        = { { 64, "64" }, { 1, "1" }, { 1024, "1024" }, { 48, "32" }, { 4294967295u, "32" }, { 2048, "32" } };
    for (const auto& c : cases) {
        operation.FBlocksPerOperation = c.FBlocks;
        TSLWizardPageConfigureDiagnostic page(parent(), wxSize(400, 300));
        page.setOperation(&operation);
        EXPECT_EQ(page.choiceBlocks()->GetCount(), 11u);
        EXPECT_EQ(page.choiceBlocks()->GetStringSelection(), c.FShown) << c.FBlocks;
        EXPECT_EQ(operation.FBlocksPerOperation, c.FBlocks) << "shown, not stored";
    }
    TSLWizardPageConfigureDiagnostic page(parent(), wxSize(400, 300));
    page.setOperation(&operation);
    for (const auto& [item, blocks] :
        { std::pair { "1", 1u }, std::pair { "1024", 1024u }, std::pair { "8", 8u } }) {
        select(page.choiceBlocks(), item);
        EXPECT_EQ(operation.FBlocksPerOperation, blocks);
        EXPECT_EQ(page.labelBlocks()->GetLabelText(), wxString::Format("Blocks per request: %u", blocks));
    }
}

TEST_F(WizardTest, BenchmarkPageSlidersWriteTheOperationAtOnce)
{
    start();
    OperationBenchmarkSequentialRead operation("LD:vol");
    operation.FBlocksPerOperation = 48;
    operation.FStartPosition = 0.5f;
    operation.FMaxMB = 8000;
    operation.FMaxSeconds = 30;
    TSLWizardPageConfigureBenchmark page(parent(), wxSize(400, 300));
    EXPECT_EQ(page.GetId(), 10600);
    EXPECT_EQ(page.sliderMaxTime()->GetId(), 10603);
    page.setOperation(&operation);
    EXPECT_EQ(page.choiceBlocks()->GetStringSelection(), "32");
    EXPECT_EQ(page.sliderStartPosition()->GetValue(), 50);
    EXPECT_EQ(page.sliderMaxData()->GetValue(), 5000) << "the slider's end";
    EXPECT_EQ(operation.FMaxMB, 8000) << "kept until the slider moves";
    EXPECT_EQ(operation.FBlocksPerOperation, 48u);

    select(page.choiceBlocks(), "1");
    EXPECT_EQ(operation.FBlocksPerOperation, 1u);
    select(page.choiceBlocks(), "1024");
    EXPECT_EQ(operation.FBlocksPerOperation, 1024u);
    move(page.sliderStartPosition(), 99);
    EXPECT_EQ(operation.FStartPosition, 0.99f);
    move(page.sliderStartPosition(), 0);
    EXPECT_EQ(operation.FStartPosition, 0.0f);
    move(page.sliderMaxData(), 4000);
    EXPECT_EQ(operation.FMaxMB, 4000);
    // A dragged thumb: every position on the way is stored and shown.
    wxStaticText* timeLabel = nullptr;
    for (wxWindow* child : page.panelContent()->GetChildren())
        if (auto* text = dynamic_cast<wxStaticText*>(child);
            text && text->GetLabelText().StartsWith("Longest time"))
            timeLabel = text;
    ASSERT_NE(timeLabel, nullptr);
    for (int seconds = 30; seconds <= 45; ++seconds) {
        move(page.sliderMaxTime(), seconds);
        EXPECT_EQ(operation.FMaxSeconds, seconds);
        EXPECT_EQ(timeLabel->GetLabelText(), wxString::Format("Longest time: %i seconds", seconds));
    }

    // The start position shown: (fraction x 100 in single precision) + 0.1, truncated.
    for (const auto& [fraction, shown] :
        { std::pair { 0.5f, 50 }, std::pair { 0.99f, 99 }, std::pair { 0.29f, 29 }, std::pair { -0.01f, 0 } })
        EXPECT_EQ(TSLWizardPageConfigureBenchmark::startSliderValue(fraction), shown) << fraction;
    operation.FStartPosition = -0.01f;
    TSLWizardPageConfigureBenchmark second(parent(), wxSize(400, 300));
    second.setOperation(&operation);
    EXPECT_EQ(second.sliderStartPosition()->GetValue(), 0);
    EXPECT_EQ(operation.FStartPosition, -0.01f);
}

TEST_F(WizardTest, WipeAndFormatPagesWriteTheirChoice)
{
    start();
    OperationWipe wipe("LD:vol");
    TSLWizardPageWipe wipePage(parent(), wxSize(400, 300));
    wipePage.setOperation(&wipe);
    EXPECT_EQ(wipePage.choiceWipeMethod()->GetSelection(), 0);
    EXPECT_EQ(wipePage.choiceWipeMethod()->GetString(2), "Random data, twice");
    select(wipePage.choiceWipeMethod(), wipePage.choiceWipeMethod()->GetString(2));
    EXPECT_EQ(wipe.FWipeMethod, wmTwoPassRandom);

    OperationFormat format("LD:vol", DeviceIdentity {});
    TSLWizardPageFormat formatPage(parent(), wxSize(400, 300));
    formatPage.setOperation(&format);
    EXPECT_EQ(formatPage.choiceFileSystem()->GetSelection(), 0);
    EXPECT_EQ(formatPage.choiceFileSystem()->GetString(1), "NTFS");
    EXPECT_TRUE(formatPage.checkQuickFormat()->GetValue());
    click(formatPage.checkQuickFormat());
    EXPECT_FALSE(format.FQuickFormat);
    select(formatPage.choiceFileSystem(), "NTFS");
    EXPECT_EQ(format.FFileSystem, ffsNTFS);
}

// Every choice of the configuration pages shows its longest entry whole ("Random data, twice"
// was cut to "Rando..."), and a header with a long device name and its size wraps inside the
// page instead of running past its edge.
TEST_F(WizardTest, ChoicesAndHeadersAreWhole)
{
    start();
    parent(true);
    const auto wideEnough = [](wxChoice* choice) {
        std::ostringstream problems;
        for (unsigned i = 0; i < choice->GetCount(); ++i) {
            // The arrow and the frame take about 30 pixels beside the text.
            const int needs = choice->GetTextExtent(choice->GetString(i)).x + 30;
            if (choice->GetSize().x < needs)
                problems << " \"" << choice->GetString(i) << "\" needs " << needs << ", has " << choice->GetSize().x;
        }
        return problems.str();
    };
    OperationWipe wipe("LD:vol");
    TSLWizardPageWipe wipePage(parent(), wxSize(400, 300));
    wipePage.setOperation(&wipe);
    wipePage.Layout();
    EXPECT_EQ(wideEnough(wipePage.choiceWipeMethod()), "");
    OperationFormat format("LD:vol", DeviceIdentity {});
    TSLWizardPageFormat formatPage(parent(), wxSize(400, 300));
    formatPage.setOperation(&format);
    formatPage.Layout();
    EXPECT_EQ(wideEnough(formatPage.choiceFileSystem()), "");
    EXPECT_TRUE(wxRect(formatPage.panelContent()->GetClientSize()).Contains(formatPage.choiceFileSystem()->GetRect()))
        << "the choice stays on the page";

    const std::string header = "Choose what to do with A VOLUME LABEL THAT IS LONG ENOUGH TO RUN PAST THE PAGE "
                               "OF THE WIZARD (1.0 GB):";
    TSLWizardPageOperationList list(parent(), wxSize(400, 300));
    list.setHeader(header);
    list.SetSize(400, 300);
    wxStaticText* shown = list.labelHeader();
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return shown->GetLabel().Contains("\n"); }, 30)) << shown->GetLabel();
    wxString joined = shown->GetLabel();
    joined.Replace("\n", " ");
    EXPECT_EQ(joined.utf8_string(), header) << "every word kept";
    wxClientDC dc(shown);
    dc.SetFont(shown->GetFont());
    const wxSize needs = dc.GetMultiLineTextExtent(shown->GetLabel());
    const wxRect place = shown->GetRect();
    EXPECT_GE(place.width, needs.x);
    EXPECT_GE(place.height, needs.y) << "the last line is cut";
    EXPECT_LE(place.GetRight(), list.panel()->GetClientSize().x) << "past the page's edge";
}

// A page whose device is gone keeps its placeholders and still writes its operation.
TEST_F(WizardTest, APageWithoutItsDeviceStillWorks)
{
    start();
    OperationWipe wipe("LD:gone");
    TSLWizardPageWipe page(parent(), wxSize(400, 300));
    page.setOperation(&wipe);
    EXPECT_EQ(page.labelHeader()->GetLabelText(), "LabelHeader");
    EXPECT_EQ(page.labelFooter()->GetLabelText(), "LabelFooter");
    select(page.choiceWipeMethod(), page.choiceWipeMethod()->GetString(1));
    EXPECT_EQ(wipe.FWipeMethod, wmRandom);
    EXPECT_EQ(page.labelHeader()->GetLabelText(), "LabelHeader");

    OperationWipe present("LD:vol");
    TSLWizardPageWipe shown(parent(), wxSize(400, 300));
    shown.setOperation(&present);
    EXPECT_NE(shown.labelHeader()->GetLabelText(), "LabelHeader");
    EXPECT_NE(shown.labelFooter()->GetLabelText().Find("1.0 MB"), wxNOT_FOUND)
        << shown.labelFooter()->GetLabelText();
}

TEST_F(WizardTest, BrowseForTheImageFile)
{
    TestController& controller = start();
    const std::string folder = FScratch / "Sicherungen äöü";
    const std::string chosen = folder + "/Karte ß.IMG";
    controller.getConfiguration()->node("ImagePath").setString("/srv/images");

    OperationBackup backup("LD:vol");
    TSLWizardPageBackupRestore page(parent(), wxSize(400, 300));
    page.setOperation(&backup);
    EXPECT_EQ(page.GetId(), 10700);
    EXPECT_EQ(page.textFileName()->GetId(), 10702);
    EXPECT_TRUE(page.textFileName()->IsEditable()) << "a path may be typed as well as chosen";
    EXPECT_TRUE(page.buttonBrowse()->GetBitmap().IsOk()) << "pictures of the product file";
    {
        SelectorAnswer selector({ chosen, "" });
        page.browse();
        ASSERT_EQ(selector.FRequests.size(), 1u);
        const auto& request = selector.FRequests[0];
        EXPECT_EQ(request.FFlags, long(wxFD_SAVE | wxFD_OVERWRITE_PROMPT));
        EXPECT_EQ(request.FFolder, "/srv/images");
        EXPECT_EQ(request.FName, "");
        EXPECT_EQ(request.FExtension, "IMG");
        EXPECT_EQ(request.FTitle, "Back up into an image file");
        EXPECT_NE(request.FFilter.find('|'), std::string::npos);
        EXPECT_EQ(page.textFileName()->GetValue().utf8_string(), chosen);
        EXPECT_EQ(backup.FFileName, chosen);
        EXPECT_EQ(controller.getDefaultConfigString("ImagePath", ""), folder);

        // Again: in the chosen file's folder with its name; cancelled, nothing changes.
        page.browse();
        ASSERT_EQ(selector.FRequests.size(), 2u);
        EXPECT_EQ(selector.FRequests[1].FFolder, folder);
        EXPECT_EQ(selector.FRequests[1].FName, "Karte ß.IMG");
        EXPECT_EQ(backup.FFileName, chosen);
        EXPECT_EQ(page.textFileName()->GetValue().utf8_string(), chosen);
        EXPECT_EQ(controller.getDefaultConfigString("ImagePath", ""), folder);
    }

    // A restore opens a file; a path without a folder starts with the whole text as its name.
    OperationRestore restore("LD:vol");
    restore.FFileName = "card.IMG";
    TSLWizardPageBackupRestore restorePage(parent(), wxSize(400, 300));
    restorePage.setOperation(&restore);
    SelectorAnswer selector({ "" });
    restorePage.browse();
    ASSERT_EQ(selector.FRequests.size(), 1u);
    EXPECT_EQ(selector.FRequests[0].FFlags, long(wxFD_OPEN));
    EXPECT_EQ(selector.FRequests[0].FFolder, "");
    EXPECT_EQ(selector.FRequests[0].FName, "card.IMG");
    EXPECT_EQ(selector.FRequests[0].FTitle, "Restore from an image file");
    EXPECT_EQ(restore.FFileName, "card.IMG");
}

// The browse button's pictures are part of the product file; without them the program ends
// through the fatal error, not by an exception out of an event handler.
TEST_F(WizardTest, BrowseButtonPicturesMissing)
{
    start(changedBase(
        [](OEM::Group& root) { root.group("UI/Graphics/WizardRepair").removeGroup("PageRestore"); }));
    OperationRestore restore("LD:vol");
    TSLWizardPageBackupRestore page(parent(), wxSize(400, 300));
    EXPECT_THROW(page.setOperation(&restore), WizardTesting::FatalErrorCalled);
    OperationBackup backup("LD:vol");
    TSLWizardPageBackupRestore backupPage(parent(), wxSize(400, 300));
    EXPECT_NO_THROW(backupPage.setOperation(&backup));
}

// The dialog's logo and the pages' style are part of the product file: without them the program
// ends through the fatal error, not by an exception out of an event handler.
TEST_F(WizardTest, TheDialogsLogoMissing)
{
    start(
        changedBase([](OEM::Group& root) { root.group("UI/Graphics/WizardBenchmark").removeValue("Logo"); }));
    WizardControllerBenchmark benchmark(volume());
    TSLWizard wizard(nullptr, "Wizard", wxSize(640, 480));
    EXPECT_THROW(wizard.run(&benchmark), WizardTesting::FatalErrorCalled);
    EXPECT_FALSE(wizard.IsShown());
}

TEST_F(WizardTest, ThePagesStyleMissing)
{
    start(changedBase([](OEM::Group& root) { root.group("UI/Styles").removeGroup("Wizard"); }));
    EXPECT_THROW(TSLWizardPageWipe(parent(), wxSize(400, 300)), WizardTesting::FatalErrorCalled);
}
