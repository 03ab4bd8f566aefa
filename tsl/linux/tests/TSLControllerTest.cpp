// The diagnostics controller on the built TSL.OEM and its own English translation under Xvfb,
// with devices of a fake manager: start-up (tick at 20 ms, no scan yet, the icons of its OEM),
// the device lists through rescans, the OEM include keys (a missing key hides its type and is
// logged), the show settings, the language kept in the settings, the message box, and the
// start-up failures of the icon rules that end in the fatal-error box (a program of its own).
#include "tsl/src/TSLController.h"

#include "application/src/Configuration/ConfigNode.h"
#include "application/src/OEM/File.h"
#include "application/src/OEM/Group.h"
#include "application/src/Translation/TranslationManager.h"
#include "foundation/src/Files/File.h"
#include "foundation/src/Utils/UTFConversion.h"
#include "foundation/tests/LogCapture.h"
#include "foundation/tests/ScratchFolder.h"
#include "gui/wxutils/tests/WXTesting.h"
#include "tsl/src/DeviceIcons.h"
#include "tsl/src/TSLControllerEventHandler.h"
#include "tsl/src/TSLLogicalDevice.h"
#include "tsl/src/TSLPhysicalDevice.h"
#include "tsl/tests/FakeDevices.h"
#include "foundation/tests/ScopedEnvironment.h"
#include "gui/src/MessageWindow.h"

#include <wx/stattext.h>
#include <wx/display.h>
#include <wx/testing.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

namespace fs = std::filesystem;
using namespace TSL;

namespace {

// parent_path() drops the last slash, and it is put back because callers append names directly:
// "/b/TSL.OEM" gives "/b/", and "/b/" + "lng-TSL/" is a valid path.
std::string programDir() { return fs::path(TSL_OEM_FILE).parent_path().string() + "/"; }

using Environment = ScopedEnvironment;

// Counts the notices of a changed device list. The other handlers do nothing, so FChanges moves
// for no other event.
class DevicesListener : public TSLControllerEventHandler {
public:
    int FChanges = 0;
    void oemChanged() override { }
    void translationChanged() override { }
    void configurationChanged() override { }
    void event(const std::string&) override { }
    void controllerTick() override { }
    void onDevicesChanged() override { ++FChanges; }
};

// Walks the joint index of getDevice(), in which the disks come before the volumes. The tests
// compare the whole list, so they check order as well as content.
std::vector<std::string> identifiers(const TSLController& controller)
{
    std::vector<std::string> list;
    for (int32_t i = 0; i < controller.getDeviceCount(); ++i)
        list.push_back(controller.getDevice(i)->getIdentifier());
    return list;
}

// Counts lines, not occurrences: the comparison adds 0 or 1, so a line that has the part twice
// still counts once.
size_t countOf(const std::vector<std::string>& lines, const std::string& part)
{
    size_t count = 0;
    for (const std::string& line : lines)
        count += line.find(part) != std::string::npos;
    return count;
}

// The order of the members matters: the scratch folder comes first because the environment
// variables point into it, and it is destroyed last. The controllers are locals of the test
// bodies, so they are gone before the variables are restored and the folder is removed.
class TSLControllerTest : public WXTesting::WXTest {
protected:
    ScratchFolder FScratch;
    Environment FHome { "HOME", FScratch / "home" };
    Environment FConfig { "XDG_CONFIG_HOME", FScratch / "config" };
    Environment FData { "XDG_DATA_HOME", FScratch / "data" };
    Environment FRuntime { "XDG_RUNTIME_DIR", FScratch / "run" };
    // Set while start() builds a controller and replaced by the next start(). It dangles once that
    // controller is destroyed, so use it only while the controller lives.
    FakeDevices::Manager* FManager = nullptr; // owned by the controller

    void SetUp() override
    {
        WXTesting::WXTest::SetUp();
        fs::create_directories(FScratch / "run");
        // Private, or the single-instance check falls back to the folder all the user's programs share.
        fs::permissions(FScratch / "run", fs::perms::owner_all, fs::perm_options::replace);
    }

    // Hands the controller a factory instead of a finished manager. The raw pointer is taken
    // before ownership moves away, which is how a test can still feed devices to the fake. The
    // factory captures the fixture, which outlives the controller.
    std::unique_ptr<TSLController> start(const std::string& base = programDir())
    {
        return std::make_unique<TSLController>(base, [this] {
            auto manager = std::make_unique<FakeDevices::Manager>();
            FManager = manager.get();
            return manager;
        });
    }

    // The program's OEM with a change, in a base folder that also has the translations.
    std::string changedBase(const std::function<void(OEM::Group&)>& change, const std::string& name = "base")
    {
        // Use a name once per test: creating the link below throws when it already exists, so a
        // test that needs several bases passes different names.
        const std::string base = FScratch / name;
        fs::create_directories(base);
        fs::create_directory_symlink(fs::path(programDir()) / "lng-TSL", fs::path(base) / "lng-TSL");
        OEM::File oem;
        Files::File in(TSL_OEM_FILE);
        // EXPECT and not ASSERT, because a failed ASSERT returns without a value and does not
        // compile in a function that returns a string.
        EXPECT_TRUE(in.open(false));
        EXPECT_TRUE(oem.read(in));
        // The change is made on the copy in memory and written under the new base, so the built
        // file that the other tests read stays as it is.
        change(oem.root());
        Files::File out(base + "/TSL.OEM");
        EXPECT_TRUE(out.create(false));
        EXPECT_TRUE(oem.write(out));
        return base + "/";
    }
};

} // namespace

TEST_F(TSLControllerTest, StartsOnItsOwnOEMAndTranslationWithoutScanning)
{
    auto controller = start();
    EXPECT_EQ(TSLController::instance, controller.get());
    EXPECT_EQ(Application::programController, controller.get());
    EXPECT_TRUE(controller->isTicking());
    EXPECT_EQ(controller->tickInterval(), 20);
    ASSERT_NE(FManager, nullptr);
    // The manager exists from the start, but the lists stay empty until the first updateDevices(),
    // so a test has to call that before it looks for devices.
    EXPECT_EQ(FManager->FRescans, 0);
    EXPECT_EQ(controller->getDeviceCount(), 0);
    ASSERT_NE(controller->getDeviceIcons(), nullptr);
    EXPECT_EQ(controller->getDeviceIcons()->iconCount(), 8u);
    // The resource, program and root folders, in this order.
    ASSERT_GE(controller->searchPaths().size(), 3u);
    EXPECT_EQ(Utils::toUTF8(controller->searchPaths()[0]), controller->applicationResourcePath());
    EXPECT_EQ(Utils::toUTF8(controller->searchPaths()[1]), controller->applicationExecutablePath());
    EXPECT_EQ(Utils::toUTF8(controller->searchPaths()[2]), controller->applicationRootPath());

    // Its own texts, not the recovery program's.
    const Translation::TranslationManager* manager = controller->getTranslationManager();
    ASSERT_NE(manager, nullptr);
    // Only the end of the path is compared, as the part before it depends on where the program was
    // built.
    EXPECT_TRUE(manager->translationPath().ends_with("/lng-TSL")) << manager->translationPath();
    const Translation::VariableSet none;
    EXPECT_EQ(controller->translate("WindowMain.ButtonRescan", none), u"Rescan");
    EXPECT_EQ(controller->translate("FatalError.Caption", none), u"Fatal Error");
    EXPECT_EQ(controller->translate("ResultCode.resLockFailed", none).empty(), false);

    controller.reset();
    // Both globals have to be cleared with the controller, or code that runs later in this process
    // would follow a pointer to a destroyed object.
    EXPECT_EQ(TSLController::instance, nullptr);
    EXPECT_EQ(Application::programController, nullptr);
}

TEST_F(TSLControllerTest, DeviceListsFollowTheRescans)
{
    auto controller = start();
    // The FNext lists are what the fake reports at the next rescan. Setting them changes nothing
    // in the controller until updateDevices() runs.
    FManager->FNextDisks = { FakeDevices::disk("PD:a"), FakeDevices::disk("PD:b", Devices::pdtRemovableDisk) };
    FManager->FNextVolumes = { FakeDevices::volume("LD:1"), FakeDevices::volume("LD:2", Devices::ldtRemovableDisk),
        FakeDevices::volume("LD:3") };
    controller->updateDevices();
    EXPECT_EQ(FManager->FRescans, 1);
    // Two disks and three volumes share one index: 0 and 1 are the disks, 2 to 4 the volumes.
    EXPECT_EQ(controller->getDeviceCount(), 5);
    EXPECT_EQ(identifiers(*controller), (std::vector<std::string> { "PD:a", "PD:b", "LD:1", "LD:2", "LD:3" }));
    // An index outside the range answers null at both ends and does not throw. With five devices,
    // 5 is the first one past the end.
    EXPECT_EQ(controller->getDevice(-1), nullptr);
    EXPECT_EQ(controller->getDevice(5), nullptr);
    // The list of disks does not run on into the volumes: index 2 is null here, though
    // getDevice(2) is the first volume.
    EXPECT_EQ(controller->getPhysicalDevice(2), nullptr);
    EXPECT_EQ(controller->getLogicalDevice(-1), nullptr);
    EXPECT_EQ(controller->getDevice(2), controller->getLogicalDevice(0));

    // Finds: by list, exact bytes.
    EXPECT_EQ(controller->findPhysicalDevice("LD:2"), nullptr);
    EXPECT_EQ(controller->findDevice("LD:2"), controller->getLogicalDevice(1));
    EXPECT_EQ(controller->findDevice("PD:b"), controller->getPhysicalDevice(1));
    // Neither another case nor a trailing blank is forgiven, so an identifier has to be passed on
    // byte for byte.
    EXPECT_EQ(controller->findDevice("ld:2"), nullptr);
    EXPECT_EQ(controller->findDevice("LD:2 "), nullptr);

    // The middle volume goes, the others are kept (the same wrappers, on the new objects).
    TSLLogicalDevice* first = controller->getLogicalDevice(0);
    TSLLogicalDevice* last = controller->getLogicalDevice(2);
    // Erasing index 1 takes out LD:2 and moves LD:3 from index 2 to 1, so the new label on the
    // next line belongs to LD:3.
    FManager->FNextVolumes.erase(FManager->FNextVolumes.begin() + 1);
    FManager->FNextVolumes[1].FLabel = "RENAMED";
    controller->updateDevices();
    EXPECT_EQ(identifiers(*controller), (std::vector<std::string> { "PD:a", "PD:b", "LD:1", "LD:3" }));
    EXPECT_EQ(controller->getLogicalDevice(0), first);
    // The same pointer at a new index: a volume is matched by its identifier and not by its place,
    // and a pointer held by a caller stays valid as long as the volume is still reported.
    EXPECT_EQ(controller->getLogicalDevice(1), last);
    // The kept wrapper must point at the object of the latest rescan. The new label read below
    // shows that its variables come from there and not from a copy made earlier.
    EXPECT_EQ(last->getDevice(), FManager->FVolumes[1].get());
    Translation::VariableSet variables;
    last->exportVariables(variables);
    EXPECT_EQ(variables.get("VolumeLabel"), "RENAMED");

    // A disk that vanishes and comes back is appended, with a new wrapper.
    const auto disks = FManager->FNextDisks;
    // Only PD:b is reported, so PD:a drops out. The copy taken above brings both back in the order
    // a, b.
    FManager->FNextDisks = { disks[1] };
    controller->updateDevices();
    EXPECT_EQ(controller->getPhysicalDeviceCount(), 1);
    FManager->FNextDisks = disks;
    controller->updateDevices();
    // PD:b stayed and keeps its place at the front, while PD:a is added behind it, although the
    // manager lists PD:a first. The controller's order is that of arrival.
    EXPECT_EQ(identifiers(*controller), (std::vector<std::string> { "PD:b", "PD:a", "LD:1", "LD:3" }));

    // Icons of the product file: a volume's, a removable disk's, the catch-all.
    EXPECT_TRUE(controller->getDeviceIconPath(controller->findDevice("LD:1")).ends_with("/Icons/Volume/Image"));
    EXPECT_TRUE(controller->getDeviceIconPath(controller->findDevice("PD:b")).ends_with("/Icons/Removable/Image"));
    EXPECT_TRUE(controller->getDeviceIconPath(controller->findDevice("PD:a")).ends_with("/Icons/ZDisk/Image"));
    EXPECT_TRUE(controller->findDevice("PD:a")->getIcon().IsOk());
}

TEST_F(TSLControllerTest, IncludeKeysDecideWhichTypesAreShown)
{
    const std::string base = changedBase([](OEM::Group& root) {
        OEM::Group& devices = root.group("Settings/Devices");
        devices.removeValue("IncludeLogicalCDDVD");
        // This and the following lines set up three ways to hide a type: a key that is missing, a
        // key that is false and a key of the wrong type.
        devices.removeValue("IncludePhysicalFixedDisk");
        devices.addValue("IncludePhysicalFixedDisk", OEM::Variant(false));
        devices.removeValue("IncludePhysicalRemovableDisk");
        devices.addValue("IncludePhysicalRemovableDisk", OEM::Variant(int32_t(1))); // not a switch: false
    });
    auto controller = start(base);
    // Traced through the keys: PD:fixed is hidden by false and PD:stick by the integer, while
    // PD:cd stays because its key was left alone. Among the volumes both discs are hidden by the
    // missing key and LD:fixed remains.
    FManager->FNextDisks = { FakeDevices::disk("PD:fixed"), FakeDevices::disk("PD:stick", Devices::pdtRemovableDisk),
        FakeDevices::disk("PD:cd", Devices::pdtCDDVD) };
    FManager->FNextVolumes = { FakeDevices::volume("LD:disc1", Devices::ldtCDDVD), FakeDevices::volume("LD:fixed"),
        FakeDevices::volume("LD:disc2", Devices::ldtCDDVD) };
    // The second round repeats the same rescan: hidden devices are judged again each time, so the
    // log has to show the same two lines again and not fall silent after the first.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        LogTest::LogCapture capture;
        controller->updateDevices();
        EXPECT_EQ(identifiers(*controller), (std::vector<std::string> { "PD:cd", "LD:fixed" }));
        const std::vector<std::string> lines = capture.lines();
        // Once per optical volume and rescan, at level error, from the controller.
        EXPECT_EQ(countOf(lines, "(error)"), 2u);
        EXPECT_EQ(countOf(lines, "[TSL::TSLController::includeDevice] this=[TSLController:]: Missing OEM Value "
                                 "Settings/Devices/IncludeLogicalCDDVD"),
            2u)
            << (lines.empty() ? "" : lines[0]);
        // Two lines in all, so the disks hidden by false and by the integer are passed over
        // without a message. Only a missing key is logged.
        EXPECT_EQ(lines.size(), 2u);
    }
}

TEST_F(TSLControllerTest, ShowSettingsHideAClassSilently)
{
    const std::string base = changedBase([](OEM::Group& root) {
        // With this key missing, a rescan that looks at the optical volume logs an error. That
        // gives the empty log further down its meaning.
        root.group("Settings/Devices").removeValue("IncludeLogicalCDDVD");
    });
    auto controller = start(base);
    // Declared after the controller, so it is destroyed first and no longer listens while the
    // controller goes down.
    DevicesListener listener;
    FManager->FNextDisks = { FakeDevices::disk("PD:a") };
    FManager->FNextVolumes = { FakeDevices::volume("LD:disc", Devices::ldtCDDVD), FakeDevices::volume("LD:1") };
    controller->updateDevices();
    // LD:disc is hidden by its missing key, so of the two volumes only LD:1 is listed.
    ASSERT_EQ(controller->getLogicalDeviceCount(), 1);

    // Already shown through the OEM default: nothing written, nobody told.
    controller->setShowPhysicalDevices(true);
    // The setter compares with the value in effect, which here comes from the OEM. Setting the
    // same value leaves no node behind, so the OEM default keeps deciding.
    EXPECT_FALSE(controller->getConfiguration()->hasNode("ShowPhysicalDevices"));
    EXPECT_EQ(listener.FChanges, 0);

    controller->setShowLogicalDevices(false);
    EXPECT_EQ(listener.FChanges, 1);
    // The switch is stored as a number, 0 for hidden and 1 for shown.
    EXPECT_EQ(controller->getConfiguration()->findNode("ShowLogicalDevices")->getInt(), 0);
    EXPECT_FALSE(controller->getShowLogicalDevices());
    controller->setShowLogicalDevices(false);
    // Still 1: a repeated value is no change and does not reach the listener.
    EXPECT_EQ(listener.FChanges, 1);
    {
        // The capture starts after the setters, so it holds just the lines of this one rescan.
        LogTest::LogCapture capture;
        controller->updateDevices();
        EXPECT_EQ(identifiers(*controller), (std::vector<std::string> { "PD:a" }));
        EXPECT_TRUE(capture.lines().empty()); // no "Missing OEM Value" for a hidden class
    }
    controller->setShowLogicalDevices(true);
    EXPECT_EQ(listener.FChanges, 2);
    EXPECT_EQ(controller->getConfiguration()->findNode("ShowLogicalDevices")->getInt(), 1);
    controller->updateDevices();
    // One volume and not two: showing the class again does not overrule the include key, so
    // LD:disc stays hidden.
    EXPECT_EQ(controller->getLogicalDeviceCount(), 1);
}

TEST_F(TSLControllerTest, TheLanguageIsKeptInTheSettings)
{
    // The user's language is none of the installed ones: the start takes English.
    const Environment all("LC_ALL", "C"), messages("LC_MESSAGES", "C"), lang("LANG", "C"), language("LANGUAGE", "C");
    // A second language beside the English: German, with one text of its own.
    const std::string base = FScratch / "german";
    // A real folder instead of the link that changedBase() makes: de.lng is written into it, and
    // through a link it would land among the built translations.
    fs::create_directories(base + "/lng-TSL");
    fs::copy_file(TSL_OEM_FILE, base + "/TSL.OEM");
    for (const char* file : { "en.lng", "functions.lua" })
        fs::copy_file(programDir() + "lng-TSL/" + file, base + "/lng-TSL/" + file);
    // The German file is the English one with four texts replaced, so it has every other entry
    // that the program expects.
    std::ifstream english(programDir() + "lng-TSL/en.lng");
    std::string german((std::istreambuf_iterator<char>(english)), std::istreambuf_iterator<char>());
    for (const auto& [from, to] : { std::pair<std::string, std::string> { "ISOLanguageID=\"en\"", "ISOLanguageID=\"de\"" },
             { "LocalLanguageName=\"English\"", "LocalLanguageName=\"Deutsch\"" },
             { "WindowsLocaleID=\"0x409\"", "WindowsLocaleID=\"0x407\"" },
             { "ID=\"WindowMain.ButtonExit\" Value=\"Exit\"", "ID=\"WindowMain.ButtonExit\" Value=\"Beenden\"" } }) {
        const size_t at = german.find(from);
        // Stops the test when the wording of en.lng has changed. Without it replace() would be
        // called with npos and throw, and the message would not name the text that is missing.
        ASSERT_NE(at, std::string::npos) << from;
        german.replace(at, from.size(), to);
    }
    std::ofstream(base + "/lng-TSL/de.lng") << german;
    const Translation::VariableSet none;
    {
        // Each controller lives in a block of its own, because the next start has to find what the
        // earlier one left in the settings.
        auto controller = start(base + "/");
        EXPECT_EQ(controller->getTranslationManager()->currentLanguage(), "en");
        EXPECT_FALSE(controller->getConfiguration()->hasNode("Language")); // nothing changed yet
        // The language is set on the manager and not on the controller. That the node exists
        // afterwards shows that the controller follows the manager's change and stores it by
        // itself.
        ASSERT_TRUE(controller->getTranslationManager()->setLanguage("de"));
        const Configuration::ConfigValue* stored = controller->getConfiguration()->findNode("Language");
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->type(), Configuration::ConfigValue::vtString);
        EXPECT_EQ(stored->getString(), "de");
        EXPECT_EQ(controller->translate("WindowMain.ButtonExit", none), u"Beenden");
    }
    {
        // The next start switches to it before anything is shown.
        auto controller = start(base + "/");
        EXPECT_EQ(controller->getTranslationManager()->currentLanguage(), "de");
        // The exit button is the one text that differs between the two files, so it tells which of
        // them is in use.
        EXPECT_EQ(controller->translate("WindowMain.ButtonExit", none), u"Beenden");
        // A language that is not installed (a translation file removed since) ...
        controller->getConfiguration()->node("Language").setString("xx_YY");
    }
    // ... leaves the language of the start, which is stored again.
    auto controller = start(base + "/");
    EXPECT_EQ(controller->getTranslationManager()->currentLanguage(), "en");
    // The unknown name has been overwritten, so the next start does not meet it again.
    EXPECT_EQ(controller->getConfiguration()->findNode("Language")->getString(), "en");
    EXPECT_EQ(controller->translate("WindowMain.ButtonExit", none), u"Exit");
}

TEST_F(TSLControllerTest, DestructionReleasesIconsAndWrappersBeforeTheManager)
{
    auto controller = start();
    FManager->FNextDisks = { FakeDevices::disk("PD:a") };
    FManager->FNextVolumes = { FakeDevices::volume("LD:1") };
    controller->updateDevices();
    // Both variables start with values that fail the checks below, so the test also fails when the
    // manager's destruction never calls the handler.
    int wrappersLeft = -1;
    bool iconsLeft = true;
    // Runs inside controller.reset(), at the moment the manager is destroyed. It reaches the lists
    // through the global instance, which therefore has to be still set at that point.
    FManager->FOnDestroy = [&] {
        wrappersLeft = TSLController::instance->getDeviceCount();
        iconsLeft = TSLController::instance->getDeviceIcons() != nullptr;
    };
    controller.reset();
    EXPECT_EQ(wrappersLeft, 0);
    EXPECT_FALSE(iconsLeft);
}

namespace {

// Answers a message box with a button and keeps what it showed.
class AnswerMessage : public wxExpectModalBase<MessageWindow, AnswerMessage> {
public:
    AnswerMessage(int answer, std::string& shown)
        : FAnswer(answer)
        , FShown(shown)
    {
    }

protected:
    // Called by the toolkit's hook in place of the modal loop, so no button is pressed: the value
    // returned here is taken as the window's answer.
    int OnInvoked(MessageWindow* window) const override
    {
        wxString labels;
        // The buttons are taken in the order of buttonResults() and looked up by their ids, so
        // each id in it needs a window. The order ends up in the compared text.
        for (const auto& [id, result] : window->buttonResults())
            labels += "|" + window->FindWindow(id)->GetLabel();
        // Title, text and button labels are joined by bars, which lets one comparison check them
        // all: "Repair|Wipe the disk?|Yes|No".
        FShown = std::string((window->GetTitle() + "|" + window->text()->GetLabelText() + labels).utf8_str());
        return FAnswer;
    }

private:
    int FAnswer;
    // A reference, because OnInvoked() is const and the expectation is a temporary inside the
    // macro: the text has to reach a variable of the test.
    std::string& FShown;
};

} // namespace

// The program's message window, answering the flag of the button chosen.
TEST_F(TSLControllerTest, MessagesAnswerTheButtonChosen)
{
    auto controller = start();
    std::string shown;
    int answer = 0;
    // The macro runs its first argument with the hook in place and fails the test if the expected
    // window does not come up. The assignment inside it carries the answer out.
    wxTEST_DIALOG(answer = controller->showMessage("Wipe the disk?", "Repair", wxYES_NO | wxNO_DEFAULT, nullptr),
        AnswerMessage(wxNO, shown));
    EXPECT_EQ(answer, wxNO);
    EXPECT_EQ(shown, "Repair|Wipe the disk?|Yes|No");
    wxTEST_DIALOG(answer = controller->showMessage("Done", "Report", wxOK, nullptr), AnswerMessage(wxOK, shown));
    EXPECT_EQ(answer, wxOK);
    EXPECT_EQ(shown, "Report|Done|OK");
}

namespace {

// Keeps the laid-out sizes of a message window: the window's, the text's and each button's
// against its label.
class MeasureMessage : public wxExpectModalBase<MessageWindow, MeasureMessage> {
public:
    struct Sizes {
        wxSize FWindow, FText;
        // Filled in the order of buttonResults(), one pair for each button.
        std::vector<std::pair<wxSize, wxSize>> FButtons; // the button, its label's extent
    };
    explicit MeasureMessage(Sizes& sizes)
        : FSizes(sizes)
    {
    }

protected:
    int OnInvoked(MessageWindow* window) const override
    {
        // The hook steps in before the window is shown, so the layout is run by hand; otherwise
        // the sizes read below might not be the final ones.
        window->Layout();
        FSizes.FWindow = window->GetSize();
        FSizes.FText = window->text()->GetSize();
        for (const auto& [id, result] : window->buttonResults()) {
            wxWindow* button = window->FindWindow(id);
            FSizes.FButtons.emplace_back(button->GetSize(), button->GetTextExtent(button->GetLabel()));
        }
        // The test is only after the sizes and discards the answer.
        return wxNO;
    }

private:
    Sizes& FSizes;
};

} // namespace

// A question naming long device texts, as the Start confirmation and the wizard's write warning
// ask: wrapped within 80% of the display's width, every button as large as its label.
TEST_F(TSLControllerTest, MessagesFitTheScreenWithLongDeviceTexts)
{
    auto controller = start();
    std::string question = "These operations overwrite the data on their devices, partition tables included:\n\n";
    // The running number at the end keeps the four lines distinct. Each is long enough to need
    // wrapping on a usual display.
    for (int i = 0; i < 4; ++i)
        question += "Wipe (destroys data): VERY LONG VENDOR NAME AND A MODEL NAME THAT GOES ON AND ON, serial "
                    "10766317104598997, 14.9 GB, mounted at /media/user/A LABEL WITH SPACES " + std::to_string(i) + "\n";
    question += "\nStart them now?";
    MeasureMessage::Sizes sizes;
    wxTEST_DIALOG((void)controller->showMessage(question, "Data will be destroyed", wxYES_NO | wxNO_DEFAULT, nullptr),
        MeasureMessage(sizes));
    const wxRect area = wxDisplay(0u).GetClientArea();
    // On a display 1280 wide this allows 1280 * 8 / 10 + 40 = 1064 for the window.
    EXPECT_LE(sizes.FWindow.x, area.width * 8 / 10 + 40) << "display " << area.width;
    EXPECT_LE(sizes.FWindow.y, area.height);
    // The question has eight lines of its own, counting the two blank ones. A text higher than
    // eight label heights therefore has at least one of them wrapped.
    EXPECT_GT(sizes.FText.y, 8 * sizes.FButtons.at(0).second.y) << "the text is wrapped";
    ASSERT_EQ(sizes.FButtons.size(), 2u);
    for (const auto& [button, label] : sizes.FButtons) {
        // A button smaller than the extent of its label would cut the label off.
        EXPECT_GE(button.x, label.x);
        EXPECT_GE(button.y, label.y);
    }
}

TEST_F(TSLControllerTest, BrokenIconRulesEndTheStartInTheFatalErrorBox)
{
    // The box belongs to another process, out of reach of the toolkit's hook, so it is answered by
    // an outside tool and the test is skipped without it.
    if (std::system("command -v xdotool > /dev/null") != 0)
        GTEST_SKIP() << "xdotool is not installed";
    struct Case {
        const char* name;
        std::function<void(OEM::Group&)> change;
        std::string message; // on standard error; empty: the start succeeds
    };
    // The first case changes nothing and has to start. It shows that the failures of the other two
    // come from their changes and not from the copied base.
    const std::vector<Case> cases {
        { "as built", [](OEM::Group&) {}, "" },
        { "a rule that is no expression",
            [](OEM::Group& root) {
                // The bracket is never closed, so this is no valid expression. No optical device
                // is needed to notice it, as the rules are read at the start.
                root.group("UI/Config/DeviceList/Icons/Optical").addValue("HardwareModel", OEM::Variant("[a-"));
            },
            "Could not start: Invalid regex" },
        { "no icon group", [](OEM::Group& root) { root.group("UI/Config/DeviceList").removeGroup("Icons"); },
            "Could not start: Group 'Icons' not found" },
    };
    int index = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Counting up first gives base1, base2 and base3. Each case needs a fresh folder, and its
        // output files carry the same number.
        const std::string base = changedBase(test.change, "base" + std::to_string(++index));
        const std::string errors = FScratch / ("stderr" + std::to_string(index));
        const std::string output = FScratch / ("stdout" + std::to_string(index));
        const pid_t pid = fork();
        if (pid == 0) {
            // The flag closes these two descriptors at the exec. The copies that dup2() makes do
            // not inherit it, so the started program keeps its standard output and error on the
            // files.
            const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            dup2(err, 2);
            dup2(out, 1);
            execl(TSL_START_PROGRAM, TSL_START_PROGRAM, base.c_str(), static_cast<char*>(nullptr));
            // Reached only when execl() fails. It leaves at once, without running the exit
            // handlers and destructors of the copied test process, and 98 differs from the 0 and 1
            // that the checks expect.
            std::_Exit(98);
        }
        if (!test.message.empty()) {
            // xdotool waits for the box itself.
            EXPECT_EQ(std::system(("timeout 60 xdotool search --sync --name '^Fatal Error$' > " + FScratch / "id.txt").c_str()), 0);
            std::ifstream idFile(FScratch / "id.txt");
            std::string id;
            // The search prints one id per line and this takes the first. After a timeout the file
            // is empty, and so is the id.
            idFile >> id;
            EXPECT_FALSE(id.empty());
            if (!id.empty()) {
                // The key goes to whichever window has the focus, so the command first waits until
                // that is the box. Return then closes it and lets the program end.
                EXPECT_EQ(std::system(("xdotool windowfocus --sync " + id + " key Return").c_str()), 0);
            }
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A program ended by a signal has no exit status, so the checks below would mean nothing.
        ASSERT_TRUE(WIFEXITED(status));
        // Read only after the program has ended, when its output is complete.
        std::ifstream errorFile(errors), outputFile(output);
        const std::string errorText((std::istreambuf_iterator<char>(errorFile)), std::istreambuf_iterator<char>());
        const std::string outputText((std::istreambuf_iterator<char>(outputFile)), std::istreambuf_iterator<char>());
        if (test.message.empty()) {
            EXPECT_EQ(WEXITSTATUS(status), 0) << errorText;
            // The program's own word that the start went through, so a silent exit with status 0
            // is not enough.
            EXPECT_EQ(outputText, "started\n");
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 1) << errorText;
            // Looked for as a part, since other text may stand around it on standard error.
            EXPECT_NE(errorText.find(test.message), std::string::npos) << errorText;
            // No output means that the program never got as far as reporting its start.
            EXPECT_EQ(outputText, "");
        }
    }
}
