// The KN5 program at the edges of a desktop session, with and without a window manager: the
// end of the session (SIGTERM, SIGHUP) whatever window is open, a second start, two programs of
// one user side by side, and the main window's place from one start to the next.
#include "deviceutils/linux/tests/HeldSource.h"
#include "gui/linux/tests/KN5ProgramFixture.h"
#include "gui/linux/tests/ShownWindowTesting.h"
#include "gui/wxutils/linux/tests/OtherWindow.h"

#include <algorithm>
#include <set>
#include <sstream>

#include <sys/stat.h>

using namespace KN5Testing;
namespace fs = std::filesystem;

namespace {

constexpr int SaveFileId = 10404;
constexpr int DialogSaveId = 11100;
constexpr int PauseId = 10506;
constexpr int ResumeId = 10507;
constexpr int StopId = 10508;

class KN5SessionTest : public KN5ProgramTest, public testing::WithParamInterface<bool> {
protected:
    std::string FWork = FScratch / "tmp";
    ScopedEnvironment FTemporary { "TMPDIR", FScratch / "tmp" };
    // A second program beside FChild, where a test starts one.
    pid_t FOther = -1;

    void SetUp() override
    {
        KN5ProgramTest::SetUp();
        if (IsSkipped())
            return;
        fs::create_directories(FWork);
    }

    void TearDown() override
    {
        if (FOther > 0) {
            ::kill(FOther, SIGKILL);
            while (::waitpid(FOther, nullptr, 0) < 0 && errno == EINTR) { }
        }
        KN5ProgramTest::TearDown();
    }

    bool underWindowManager() const { return GetParam(); }

    /// The regular files below the work folder.
    std::vector<fs::path> workFilePaths() const
    {
        std::vector<fs::path> files;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(FWork, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error))
            if (it->is_regular_file())
                files.push_back(it->path());
        return files;
    }

    size_t workFiles() const { return workFilePaths().size(); }

    /// An image of that many small photos, one each 4 KiB.
    std::string photoImage(const std::string& name, int photos)
    {
        const std::string photo = fileText(std::string(TEST_SOURCE_ROOT) + "/fileinf/tests/data/cjpeg_rgb_64x48.jpg");
        std::string block = photo + std::string(4096 - photo.size() % 4096, '\0');
        const std::string card = FScratch / name;
        std::ofstream out(card, std::ios::binary);
        for (int i = 0; i < photos; ++i)
            out << block;
        return card;
    }

    /// A loop device over an image of that many small photos. As root only.
    std::unique_ptr<ShellTest::LoopDevice> photoCard(const std::string& name, int photos)
    {
        if (::geteuid() != 0) {
            ADD_FAILURE() << "call only as root";
            return nullptr;
        }
        auto loop = std::make_unique<ShellTest::LoopDevice>(photoImage(name, photos));
        EXPECT_FALSE(loop->path().empty()) << loop->error();
        return loop;
    }

    /// How the settings name the loop device.
    static std::string deviceOf(const ShellTest::LoopDevice& loop)
    {
        return "PD:virtual/block/" + fs::path(loop.path()).filename().string();
    }

    /// Why a busy card cannot be held here; empty when it can.
    static std::string heldCardUnavailable()
    {
#ifndef BAD_SECTOR_FS
        return "bad_sector_fs was not built";
#else
        if (std::string reason = HeldSourceTest::unavailableReason(BAD_SECTOR_FS); !reason.empty())
            return reason;
        return LoopTest::unavailableReason();
#endif
    }

    /// The image served from folder on a loop device named in the settings, its read at heldAt
    /// waiting for the test. Null where it cannot be served (heldCardUnavailable first).
    std::unique_ptr<HeldSourceTest::HeldSource> heldCard(
        const std::string& image, uint64_t heldAt, const std::string& folder)
    {
#ifdef BAD_SECTOR_FS
        auto held = std::make_unique<HeldSourceTest::HeldSource>(BAD_SECTOR_FS, image, heldAt, folder);
        if (!held->mounted())
            return nullptr;
        const LoopTest::LoopDisk& loop = held->attachLoop();
        if (!loop.attached())
            return nullptr;
        writeSettings("PD:virtual/block/" + fs::path(loop.path()).filename().string());
        return held;
#else
        (void)image;
        (void)heldAt;
        (void)folder;
        return nullptr;
#endif
    }

    /// 20000 photos, served from folder on a loop device: the scan finds them far faster than the
    /// window takes their events, so the scan's ring of events stays full; its read 48 MiB in
    /// waits for the test, so the scan cannot end before the test acts, however fast it runs.
    /// The settings name the card. Null where it cannot be served (heldCardUnavailable first).
    std::unique_ptr<HeldSourceTest::HeldSource> heldBusyCard(const std::string& folder)
    {
        if (!fs::exists(FScratch / "busy.img"))
            (void)photoImage("busy.img", 20000);
        return heldCard(FScratch / "busy.img", uint64_t(48) << 20, folder);
    }

    /// How often the debug log has the line.
    size_t logCount(const std::string& line) const
    {
        const std::string log = fileText(FScratch / "home/KN5-debug.log");
        size_t count = 0;
        for (size_t at = 0; (at = log.find(line, at)) != std::string::npos; ++at)
            ++count;
        return count;
    }

    /// How often the debug log says that the program cancels a scan.
    size_t cancels() const { return logCount("Cancelling the running scan"); }

    /// The program folder with the debug log on.
    void makeLoggingProgramFolder()
    {
        makeProgramFolder([](OEM::Group& root) {
            root.group("Settings").removeValue("DebugLogDefault");
            root.group("Settings").addValue("DebugLogDefault", OEM::Variant(true));
        });
    }

    /// Waits up to seconds for the program's end, as exitCode does, letting the held read go
    /// whenever it is held: the end waits for the scan, which waits for the read.
    int exitCodeLettingGo(HeldSourceTest::HeldSource& held, int seconds)
    {
        int status = 0;
        pid_t done = 0;
        (void)WXTesting::pollUntil(
            [&] {
                if (held.held())
                    held.release();
                return (done = ::waitpid(FChild, &status, WNOHANG)) != 0;
            },
            seconds);
        if (done != FChild)
            return -1;
        FChild = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    /// A card of 1 MiB (card.img) on a loop device (attached while the object returned lives)
    /// named in the settings, the program started past its warning and on the device page. As
    /// root only.
    std::unique_ptr<ShellTest::LoopDevice> onACardsDevicePage(Dump& dump)
    {
        const std::string card = FScratch / "card.img";
        std::ofstream(card, std::ios::binary) << std::string(1024 * 1024, '\x5a');
        auto loop = std::make_unique<ShellTest::LoopDevice>(card);
        if (loop->path().empty()) {
            ADD_FAILURE() << loop->error();
            return loop;
        }
        makeProgramFolder();
        writeSettings(deviceOf(*loop));
        startPastTheWarning(dump);
        if (!HasFatalFailure())
            toTheDevicePage(dump, true);
        return loop;
    }

    /// Clicks the window of that id until a window list satisfies the condition; a click is
    /// repeated only once a list shows it has not taken effect.
    bool clickUntil(Dump& dump, int id, const std::function<bool(const Dump&)>& condition)
    {
        for (int attempt = 0; attempt < 4; ++attempt) {
            const int seen = dump.FNumber;
            if (!clickWhereItIsNow(dump, id))
                return false;
            if (waitForDump(dump, condition, seen, 20))
                return true;
        }
        return false;
    }

    /// From the start to the scan page, where the scan of the device the settings name runs.
    void toTheScanPage(Dump& dump)
    {
        fs::remove(FDump);
        startPastTheWarning(dump);
        ASSERT_FALSE(HasFatalFailure());
        toTheDevicePage(dump, true);
        ASSERT_FALSE(HasFatalFailure());
        for (int page = 3; page <= 4; ++page)
            ASSERT_TRUE(clickUntil(dump, NextId, [&](const Dump& d) { return d.find(PageIds[page]) != nullptr; }))
                << "page " << page << "\n" << fileText(FDump);
    }

    /// On the scan page once the scan has made more work files than its ring of events holds.
    void toARunningScan(Dump& dump)
    {
        toTheScanPage(dump);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(waitFor([&] { return workFiles() > 100; }, 120, { FWork })) << fileText(FErrors);
    }

    static bool nextEnabledOn(const Dump& dump, int page)
    {
        const Shown* next = dump.find(NextId);
        return dump.find(PageIds[page]) && next && next->FEnabled && next->FOnScreen;
    }

    /// On the scan page once the scan has ended.
    void toTheEndOfAScan(Dump& dump)
    {
        toTheScanPage(dump);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(waitForDump(dump, [](const Dump& d) { return nextEnabledOn(d, 4); }, 0, 300)) << fileText(FDump);
    }

    /// Settings that let the wizard on to the device page: every category, a brand, and the
    /// device and the folder the files are saved in, when given; in the settings folder of
    /// the test unless another is given.
    void writeSettings(const std::string& device = std::string(), const std::string& saveFolder = std::string(),
        const std::string& configFolder = std::string())
    {
        const fs::path folder = fs::path(configFolder.empty() ? FScratch / "config" : configFolder) / "Korvane/KN5";
        fs::create_directories(folder);
        std::ofstream settings(folder / "settings.xml");
        settings << "<Config Type=\"Group\">\n";
        if (!device.empty())
            settings << "  <SelectedDevice Type=\"String\" Value=\"" << device << "\" />\n";
        if (!saveFolder.empty())
            settings << "  <SaveDir Type=\"String\" Value=\"" << saveFolder << "\" />\n";
        settings << "  <EnabledDataTypeCategories Type=\"Integer\" Value=\"65535\" />\n"
                 << "  <SelectedBrand Type=\"String\" Value=\"Canon\" />\n</Config>\n";
    }

    /// From the welcome page to the device page, once its rescan lets on when asked.
    void toTheDevicePage(Dump& dump, bool deviceListed)
    {
        for (int page = 1; page <= 2; ++page) {
            ASSERT_TRUE(click(dump.find(NextId)->FRect));
            ASSERT_TRUE(waitForDump(
                dump, [&](const Dump& d) { return d.find(PageIds[page]) != nullptr; }, dump.FNumber))
                << "page " << page;
        }
        if (deviceListed) {
            ASSERT_TRUE(waitForDump(dump, [](const Dump& d) {
                const Shown* button = d.find(NextId);
                return button && button->FEnabled;
            })) << fileText(FDump);
        }
    }

    /// Sends the signal; the program must end by itself with 0 within the bound, without a
    /// crash report, leaving no work file behind.
    /// With a held card, the held read is let go once the program has asked the scan to stop.
    void endsOn(int signal, const std::string& what, HeldSourceTest::HeldSource* held = nullptr)
    {
        SCOPED_TRACE(what);
        const size_t cancelled = cancels();
        ASSERT_EQ(::kill(FChild, signal), 0);
        const auto sent = std::chrono::steady_clock::now();
        if (held) {
            EXPECT_TRUE(waitFor([&] { return cancels() > cancelled; }, WXTesting::EndSeconds, { FScratch / "home" }))
                << "the scan was not cancelled\n" << fileText(FErrors);
        }
        const auto ended = [&](int seconds) {
            return held ? exitCodeLettingGo(*held, seconds) : exitCode(FChild, seconds);
        };
        const int code = ended(WXTesting::EndSeconds);
        EXPECT_EQ(code, 0) << fileText(FErrors);
        RecordProperty("EndMilliseconds",
            int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count()));
        if (code == -1 && FChild > 0) {
            // How late it ends, if at all, tells a slow end from a hang.
            const int late = ended(60);
            ADD_FAILURE() << "ended with " << late << " after "
                          << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - sent).count()
                          << " s";
        }
        const std::string errors = fileText(FErrors);
        for (const char* report : { "free(): ", "AddressSanitizer", "runtime error", "Aborted", "double free" })
            EXPECT_EQ(errors.find(report), std::string::npos) << errors;
        // Each process's own file: the program's, and any child's.
        EXPECT_TRUE(SanitizerReports::none());
        EXPECT_TRUE(fs::exists(FScratch / "config/Korvane/KN5/settings.xml")) << "the settings were written";
        leavesNoWorkFile();
    }

    /// The program deletes its work files at its end for as long as a session manager waits;
    /// on a busy machine the rest is left, set aside, for the next start. None may stay in the
    /// live work folder, and the next start removes what was set aside, after its window shows.
    void leavesNoWorkFile()
    {
        const std::vector<fs::path> left = workFilePaths();
        RecordProperty("WorkFilesLeft", int(left.size()));
        if (left.empty())
            return;
        const std::regex aside(".+\\.[0-9A-F]{16}");
        size_t live = 0;
        for (const fs::path& file : left)
            if (!std::regex_match(file.parent_path().filename().string(), aside) && live++ < 5)
                ADD_FAILURE() << "work file left outside a folder set aside: " << file;
        ASSERT_EQ(live, 0u) << "of " << left.size() << " work files left";
        fs::remove(FDump);
        Dump dump;
        startPastTheWarning(dump);
        ASSERT_FALSE(HasFatalFailure());
        // Deleted off the window's thread once the window is up.
        EXPECT_TRUE(waitFor([&] { return workFiles() == 0; }, 120, { FWork }))
            << workFiles() << " of " << left.size() << " work files set aside by the run before";
        ASSERT_EQ(::kill(FChild, SIGTERM), 0);
        EXPECT_EQ(exitCode(FChild, WXTesting::EndSeconds), 0) << fileText(FErrors);
    }

    /// The main window's client area as the server has it.
    static bool clientRect(const std::string& id, wxRect& rect)
    {
        return AppGUITesting::xwininfoRect(output("xwininfo -id " + id), rect);
    }

    /// The window that has the focus, or its top-level window without a window manager (GTK may
    /// give the focus to a window inside the frame); decimal, as xdotool writes ids.
    std::string focusedWindow() const
    {
        if (underWindowManager())
            return output("xdotool getactivewindow 2>/dev/null");
        std::string window = output("xdotool getwindowfocus -f 2>/dev/null");
        const std::regex parent("Parent window id: (0x[0-9a-f]+)( \\(the root window\\))?");
        for (int depth = 0; depth < 8 && !window.empty(); ++depth) {
            std::smatch match;
            const std::string tree = output("xwininfo -tree -id " + window.substr(0, window.find('\n')) + " 2>/dev/null");
            if (!std::regex_search(tree, match, parent) || match[2].matched)
                break;
            window = std::to_string(std::stoul(match[1].str(), nullptr, 16)) + "\n";
        }
        return window;
    }

    /// Starts the program where discs can be burned (no warning in the way) and waits for its
    /// first page; the main window's id.
    std::string startQuietly(Dump& dump)
    {
        fs::remove(FDump);
        FChild = start(true);
        EXPECT_TRUE(waitForDump(dump, [](const Dump& d) { return d.find(PageIds[0]) && d.find(NextId); }))
            << fileText(FErrors);
        return windowId("^KN5 Photo and File Recovery$");
    }

    /// Waits until the main window's client area stands where the condition wants it, and has
    /// stayed there for half a second (a window manager may still be placing it).
    static bool settlesAt(const std::string& id, const std::function<bool(const wxRect&)>& condition, wxRect& rect)
    {
        auto steadySince = std::chrono::steady_clock::time_point();
        return WXTesting::pumpUntil(
            [&] {
                if (!clientRect(id, rect) || !condition(rect)) {
                    steadySince = {};
                    return false;
                }
                const auto now = std::chrono::steady_clock::now();
                if (steadySince == decltype(steadySince)())
                    steadySince = now;
                return now - steadySince >= std::chrono::milliseconds(500);
            },
            30);
    }
};

class KN5SessionPlacementTest : public KN5SessionTest {
protected:
    void SetUp() override
    {
        KN5SessionTest::SetUp();
        // The window manager's own placement here: a window placed where it fits.
        if (!IsSkipped() && underWindowManager())
            useWindowManager(false);
    }
};

class KN5SessionWindowManagerTest : public KN5SessionTest {
protected:
    void SetUp() override
    {
        KN5SessionTest::SetUp();
        if (!IsSkipped() && underWindowManager())
            useWindowManager();
    }
};

} // namespace

// A message open (the recording warning): SIGTERM and SIGHUP each end the program in order.
TEST_P(KN5SessionWindowManagerTest, ASignalEndsTheProgramWhileAMessageIsOpen)
{
    makeProgramFolder();
    for (const int signal : { SIGTERM, SIGHUP }) {
        fs::remove(FDump);
        Dump dump;
        FChild = start();
        ASSERT_TRUE(waitForDump(dump, [](const Dump& d) { return d.find(MessageWindowId) != nullptr; }))
            << fileText(FErrors);
        endsOn(signal, signal == SIGTERM ? "SIGTERM" : "SIGHUP");
    }
}

// The system's file chooser open on the device page: its loop ends, then the program's.
TEST_P(KN5SessionWindowManagerTest, SIGTERMEndsTheProgramWhileTheFileChooserIsOpen)
{
    makeProgramFolder();
    writeSettings();
    Dump dump;
    startPastTheWarning(dump);
    toTheDevicePage(dump, false);
    ASSERT_NE(dump.find(OpenFileId), nullptr);
    ASSERT_FALSE(openChooser(dump, OpenFileId, "^Open an image file$").empty());
    endsOn(SIGTERM, "the chooser");
}

// Over the file chooser: the program's message that the chosen file cannot be searched (a pipe)
// and GTK's own message that the typed file does not exist. Each ends on a signal, and with it
// the program.
TEST_P(KN5SessionWindowManagerTest, ASignalEndsTheProgramOverTheChoosersMessages)
{
    makeProgramFolder();
    writeSettings();
    const std::string pipe = FScratch / "pipe.img";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const bool exists : { true, false }) {
        SCOPED_TRACE(exists ? "a pipe chosen" : "a file that does not exist typed");
        fs::remove(FDump);
        Dump dump;
        startPastTheWarning(dump);
        toTheDevicePage(dump, false);
        ASSERT_NE(dump.find(OpenFileId), nullptr);
        const std::string chooser = openChooser(dump, OpenFileId, "^Open an image file$");
        ASSERT_FALSE(chooser.empty());
        if (exists) {
            ASSERT_TRUE(choosePath(chooser, pipe));
            ASSERT_TRUE(waitForDump(dump, [](const Dump& d) { return d.find(MessageWindowId) != nullptr; }))
                << fileText(FDump);
            endsOn(SIGTERM, "the program's message");
        } else {
            const auto shown = [&] {
                std::istringstream ids(output("xdotool search --onlyvisible --pid " + std::to_string(FChild) + " 2>/dev/null"));
                std::set<std::string> windows;
                for (std::string id; std::getline(ids, id);)
                    windows.insert(id);
                return windows;
            };
            // A message is a window not shown before. The location field's completion list is a
            // window of its own too (named as the program), shown and hidden as the path is typed,
            // so neither counting windows nor taking any new one would do.
            const std::set<std::string> before = shown();
            const auto messageShown = [&] {
                for (const std::string& id : shown()) {
                    if (!before.count(id) && output("xdotool getwindowname " + id + " 2>/dev/null") != "KN5\n")
                        return true;
                }
                return false;
            };
            // The location field's completion can take a Return, and on a busy machine keys
            // typed before the field is there go elsewhere: the whole path is typed again, over
            // whatever the field holds, only while no message has come.
            bool message = false;
            for (int attempt = 0; attempt < 3 && !message; ++attempt) {
                (void)WXTesting::runQuietly("timeout 5 xdotool windowfocus --sync " + chooser
                    + " key ctrl+l key ctrl+a type --delay 30 " + shellWord(FScratch / "none.img"));
                (void)WXTesting::runQuietly("timeout 5 xdotool windowfocus --sync " + chooser + " key Return");
                message = WXTesting::pumpUntil(messageShown, 15);
            }
            ASSERT_TRUE(message) << "GTK's message did not come";
            endsOn(SIGHUP, "GTK's message over the chooser");
        }
        ASSERT_FALSE(HasFatalFailure());
    }
}

// The backup dialog's own message open (the image cannot be written where it was asked for):
// the message ends, then the dialog, which lives on its caller's stack, then the program.
TEST_P(KN5SessionWindowManagerTest, SIGTERMEndsTheProgramWhileTheBackupsMessageIsOpen)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "attaching a loop device needs root";
    Dump dump;
    const auto loop = onACardsDevicePage(dump);
    ASSERT_FALSE(loop->path().empty() || HasFatalFailure());
    ASSERT_NE(dump.find(SaveFileId), nullptr);
    const std::string chooser = openChooser(dump, SaveFileId, "^Save the drive as an image file$");
    ASSERT_FALSE(chooser.empty());
    // No file can be made in /proc: the copy fails at once and says so.
    ASSERT_TRUE(WXTesting::runQuietly(
        "xdotool key ctrl+a && xdotool type --delay 30 /proc/kn5-backup.img && xdotool key Return"));
    for (int attempt = 0; attempt < 3 && !windowGone(chooser, 10); ++attempt)
        (void)WXTesting::runQuietly("timeout 5 xdotool windowfocus --sync " + chooser + " key Return");
    ASSERT_TRUE(waitForDump(dump, [](const Dump& d) {
        return d.find(DialogSaveId) && d.find(MessageWindowId);
    })) << fileText(FDump);
    endsOn(SIGTERM, "the backup's message");
    EXPECT_FALSE(fs::exists("/proc/kn5-backup.img"));
}

// The save chooser selects only the stem "Backup" of its "Backup.IMG": a name with the image
// extension typed over it, as a user types it (no Ctrl+A), is the file saved, and "Image saved"
// says where it is; a kill then leaves the image known as whole.
TEST_P(KN5SessionWindowManagerTest, AnImageNameTypedIntoTheSaveChooserIsSavedAsTyped)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "attaching a loop device needs root";
    Dump dump;
    const auto loop = onACardsDevicePage(dump);
    ASSERT_FALSE(loop->path().empty() || HasFatalFailure());
    const std::string chooser = openChooser(dump, SaveFileId, "^Save the drive as an image file$");
    ASSERT_FALSE(chooser.empty());
    const std::string typed = FScratch / "copy1.img";
    ASSERT_TRUE(
        WXTesting::runQuietly("xdotool type --delay 30 " + shellWord(typed) + " && xdotool key Return"));
    for (int attempt = 0; attempt < 3 && !windowGone(chooser, 10); ++attempt)
        (void)WXTesting::runQuietly("timeout 5 xdotool windowfocus --sync " + chooser + " key Return");
    ASSERT_TRUE(waitForDump(dump, [](const Dump& d) {
        return d.find(DialogSaveId) && d.find(MessageWindowId);
    })) << fileText(FDump);
    // The message wraps its lines anywhere, in the path too; the list writes a break as "\n".
    const auto unwrapped = [](std::string text) {
        for (size_t at; (at = text.find("\\n")) != std::string::npos;)
            text.erase(at, 2);
        text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
        return text;
    };
    const std::string said = unwrapped("is complete and saved as " + typed + ".");
    EXPECT_TRUE(std::any_of(dump.FWindows.begin(), dump.FWindows.end(), [&](const Shown& window) {
        return unwrapped(window.FLabel).find(said) != std::string::npos;
    })) << fileText(FDump);
    EXPECT_FALSE(fs::exists(typed + ".IMG"));
    EXPECT_TRUE(fileText(typed) == fileText(FScratch / "card.img")) << "the image is not the drive's copy";
    // Killed while the message is open: the settings do not call the whole image incomplete.
    ASSERT_EQ(::kill(FChild, SIGKILL), 0);
    (void)exitCode(FChild, 60);
    EXPECT_EQ(fileText(FScratch / "config/Korvane/KN5/settings.xml").find(typed), std::string::npos);
}

// Escape answers each message with what changes nothing, and the keyboard comes back where it
// was: the recording warning at the start (OK alone), "Cannot open the help" (the browser
// fails), and "Image saved" over the copy of a drive, after which the device list has the keys
// again (Down moves its highlighted row).
TEST_P(KN5SessionWindowManagerTest, EscapeAnswersTheMessagesAndTheKeyboardComesBack)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "attaching a loop device needs root";
    constexpr int DeviceGridId = 10401;
    const std::string card = FScratch / "card.img";
    std::ofstream(card, std::ios::binary) << std::string(1024 * 1024, '\x5a');
    ShellTest::LoopDevice loop(card);
    ASSERT_FALSE(loop.path().empty()) << loop.error();
    makeProgramFolder();
    writeSettings(deviceOf(loop));
    std::ofstream(FScratch / "browser", std::ios::trunc) << "#!/bin/sh\nexit 3\n";
    const auto focusedIn = [](const Dump& d) -> std::pair<int, int> {
        int top = 0;
        for (const Shown& window : d.FWindows) {
            if (window.FDepth == 0)
                top = window.FId;
            if (window.FFocused)
                return { top, window.FId };
        }
        return { 0, 0 };
    };
    // Escape on the message that has the keyboard; the keyboard then on the window of that id.
    const auto escape = [&](Dump& dump, const std::string& what, int focusedAfter) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(waitForDump(dump, [&](const Dump& d) { return focusedIn(d).first == MessageWindowId; }))
            << "the message has no keyboard:\n" << fileText(FDump);
        const int seen = dump.FNumber;
        ASSERT_TRUE(WXTesting::runQuietly("xdotool key Escape"));
        ASSERT_TRUE(waitForDump(dump, [&](const Dump& d) {
            return !d.find(MessageWindowId) && !d.find(DialogSaveId) && focusedIn(d).second == focusedAfter;
        }, seen, 30)) << "Escape did not answer it, or the keyboard did not come back:\n" << fileText(FDump);
    };
    const wxPoint corner(wxGetDisplaySize().x - 2, wxGetDisplaySize().y - 2);
    ASSERT_TRUE(WXTesting::runQuietly("xdotool mousemove " + std::to_string(corner.x) + " " + std::to_string(corner.y)));
    Dump dump;
    FChild = start();
    escape(dump, "the recording warning", NextId);
    if (HasFatalFailure())
        return;
    toTheDevicePage(dump, true);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForDump(dump, [&](const Dump& d) { return focusedIn(d).second == DeviceGridId; }))
        << fileText(FDump);
    ASSERT_TRUE(clickWhereItIsNow(dump, HelpId));
    escape(dump, "cannot open the help", DeviceGridId);
    if (HasFatalFailure())
        return;

    // The save opened and answered by keys, as a user without a mouse does: the button that
    // opened it has the keyboard until the image's row is chosen, which disables it.
    const Shown* frame = dump.find(FrameId);
    ASSERT_NE(frame, nullptr);
    const std::string window = windowId(wholeName(frame->FLabel));
    ASSERT_FALSE(window.empty());
    const auto hasKeys = [&] { return serverHasKeys(window); };
    // Each Tab once the window has the keys and the list shows where the Tab before moved the
    // focus: the window getting the keys back writes a list that names the focus where it was,
    // and a Tab sent on it would pass the button (Space then pressed Back).
    for (int step = 0; step < 10 && focusedIn(dump).second != SaveFileId; ++step) {
        ASSERT_TRUE(WXTesting::pollUntil(hasKeys, 30)) << "the main window never had the keys";
        const int from = focusedIn(dump).second;
        const auto moved
            = [&](const Dump& d) { return focusedIn(d).second != 0 && focusedIn(d).second != from; };
        ASSERT_TRUE(WXTesting::runQuietly("xdotool key Tab"));
        ASSERT_TRUE(waitForDump(dump, moved, 0, 30)) << "Tab did not move the focus from " << from << ":\n"
                                                     << fileText(FDump);
    }
    ASSERT_EQ(focusedIn(dump).second, SaveFileId) << fileText(FDump);
    ASSERT_TRUE(WXTesting::runQuietly("xdotool key space"));
    const std::string chooser = windowId("^Save the drive as an image file$");
    ASSERT_FALSE(chooser.empty()) << "Space on the button opened no chooser:\n" << fileText(FDump);
    // Nothing moves the server's keyboard to the chooser, as nothing does for the user: without a
    // window manager the main window keeps it and the toolkit passes the keys on to the modal
    // chooser once it is shown, so the button keeps the program's focus through the save. Given
    // to the chooser by the test, the keyboard took that focus away, and the list got the keys
    // back by default whether or not it takes them from the disabled button.
    const auto chooserShown = [&] {
        return WXTesting::runQuietly("xwininfo -id " + chooser + " 2>/dev/null | grep -q IsViewable");
    };
    ASSERT_TRUE(WXTesting::pumpUntil(chooserShown, 60)) << "the chooser was never shown";
    if (!underWindowManager())
        ASSERT_TRUE(hasKeys()) << "the chooser took the server's keyboard from the main window";
    const std::string copy = FScratch / "copy.img";
    ASSERT_TRUE(WXTesting::runQuietly(
        "xdotool key ctrl+a && xdotool type --delay 30 " + shellWord(copy) + " && xdotool key Return"));
    // The location field's completion can take the first Return.
    for (int attempt = 0; attempt < 3 && !windowGone(chooser, 10); ++attempt)
        (void)WXTesting::runQuietly("xdotool key Return");
    ASSERT_TRUE(waitForDump(dump, [](const Dump& d) {
        const Shown* message = d.find(MessageWindowId);
        return message && message->FLabel == "Image saved";
    })) << fileText(FDump);
    // Without a window manager the keys go where the pointer is when no window takes them.
    ASSERT_TRUE(WXTesting::runQuietly("xdotool mousemove " + std::to_string(corner.x) + " " + std::to_string(corner.y)));
    escape(dump, "image saved", DeviceGridId);
    if (HasFatalFailure())
        return;
    // The image's row chosen and its opener disabled, the list keeps the keyboard.
    const auto imageChosen = [&](const Dump& d) {
        const Shown* opener = d.find(SaveFileId);
        bool chosen = false;
        for (const Shown& window : d.FWindows)
            if (window.FClass == "GridRow" && window.FId == DeviceGridId && window.FEnabled)
                chosen = window.FLabel.rfind(copy + "\\t", 0) == 0;
        return chosen && opener && !opener->FEnabled;
    };
    ASSERT_TRUE(waitForDump(dump, imageChosen, 0, 30)) << "the image's row is not chosen:\n"
                                                       << fileText(FDump);
    EXPECT_EQ(focusedIn(dump).second, DeviceGridId) << "the keyboard went with the disabled opener:\n"
                                                    << fileText(FDump);
    const auto highlighted = [](const Dump& d) {
        int row = 0;
        for (const Shown& window : d.FWindows)
            if (window.FClass == "GridRow" && window.FId == DeviceGridId) {
                if (window.FEnabled)
                    return row;
                ++row;
            }
        return -1;
    };
    const int before = highlighted(dump);
    const int seen = dump.FNumber;
    ASSERT_TRUE(WXTesting::pollUntil(hasKeys, 30)) << "the main window never had the keys back";
    ASSERT_TRUE(WXTesting::runQuietly("xdotool key " + std::string(before > 0 ? "Up" : "Down")));
    EXPECT_TRUE(waitForDump(dump, [&](const Dump& d) { return highlighted(d) != before && highlighted(d) >= 0; }, seen, 30))
        << "the arrow did not move the device list's row:\n" << fileText(FDump);
}

// A copy of a drive cut by the end of the program, by a signal or a kill that leaves no time for
// anything: the next start names the image as incomplete, once.
TEST_P(KN5SessionWindowManagerTest, AnImageCutByTheEndOfTheProgramIsNamedIncompleteAtTheNextStart)
{
    if (const std::string reason = heldCardUnavailable(); !reason.empty())
        GTEST_SKIP() << reason;
    // Its read 48 MiB in waits for the test: the copy cannot end before the program does,
    // however fast the machine.
    constexpr uintmax_t CardSize = uintmax_t(256) << 20;
    const std::string card = FScratch / "card.img";
    std::ofstream(card, std::ios::binary).close();
    fs::resize_file(card, CardSize);
    makeLoggingProgramFolder();
    const struct {
        int signal;
        const char* what;
    } cuts[] = { { SIGTERM, "SIGTERM" }, { SIGKILL, "SIGKILL" } };
    int number = 0;
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.what);
        const auto held = heldCard(card, uint64_t(48) << 20, FScratch / ("held" + std::to_string(++number)));
        ASSERT_TRUE(held);
        fs::remove(FDump);
        Dump dump;
        startPastTheWarning(dump);
        toTheDevicePage(dump, true);
        const std::string chooser = openChooser(dump, SaveFileId, "^Save the drive as an image file$");
        ASSERT_FALSE(chooser.empty());
        const std::string target = FScratch / (std::string("cut-by-") + cut.what + ".IMG");
        ASSERT_TRUE(WXTesting::runQuietly(
            "xdotool key ctrl+a && xdotool type --delay 30 " + shellWord(target) + " && xdotool key Return"));
        const auto copied = [&] {
            std::error_code error;
            const uintmax_t size = fs::file_size(target, error);
            return error ? uintmax_t(0) : size;
        };
        ASSERT_TRUE(WXTesting::pollUntil([&] { return held->held(); }, 120)) << fileText(FErrors);
        const size_t stops = logCount("Stopping the drive copy before its end");
        ASSERT_EQ(::kill(FChild, cut.signal), 0);
        if (cut.signal == SIGTERM) {
            // Let go once the copy was asked to stop: the rest would be copied in a moment.
            EXPECT_TRUE(waitFor([&] { return logCount("Stopping the drive copy before its end") > stops; },
                WXTesting::EndSeconds, { FScratch / "home" }))
                << "the copy was not stopped\n" << fileText(FErrors);
        }
        const int code = exitCodeLettingGo(*held, 60);
        ASSERT_EQ(FChild, -1) << "the program did not end";
        if (cut.signal == SIGTERM)
            EXPECT_EQ(code, 0) << fileText(FErrors);
        ASSERT_TRUE(fs::exists(target));
        ASSERT_LT(copied(), CardSize);

        // The next start, where the recording warning does not come first.
        (void)startQuietly(dump);
        ASSERT_TRUE(waitForDump(dump, [](const Dump& d) {
            const Shown* message = d.find(MessageWindowId);
            return message && message->FLabel == "Image incomplete";
        })) << fileText(FDump);
        EXPECT_TRUE(std::any_of(dump.FWindows.begin(), dump.FWindows.end(), [&](const Shown& window) {
            return window.FLabel.find("is incomplete") != std::string::npos
                && window.FLabel.find(fs::path(target).filename().string()) != std::string::npos;
        })) << fileText(FDump);
        endsOn(SIGTERM, "the incomplete image's message");
        // Told once: the start after this one says nothing of it.
        EXPECT_EQ(fileText(FScratch / "config/Korvane/KN5/settings.xml").find(target), std::string::npos);
        fs::remove(target);
    }
}

// A device rescan held by a drive that answers only as the program ends, after its static
// objects are gone (a preloaded library holds the rescan's open of the card until then): the
// program, ended on SIGTERM, leaves the rescan behind and ends with 0, and nothing reads what its
// end freed.
TEST_P(KN5SessionWindowManagerTest, ARescanADriveHoldsUntilTheEndReadsNothingTheEndFreed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "attaching a loop device needs root";
    const auto card = photoCard("card.img", 4);
    ASSERT_TRUE(card && !card->path().empty());
    // The log names the objects of its lines: the rescan's lines read their names.
    makeLoggingProgramFolder();
    writeSettings(deviceOf(*card));
    const std::string armed = FScratch / "hold-armed", mark = FScratch / "hold-held";
    FPreloaded.push_back(HELD_RESCAN_LIBRARY);
    ScopedEnvironment node("KN5_HOLD_NODE", card->path()), arm("KN5_HOLD_ARMED", armed),
        held("KN5_HOLD_MARK", mark);
    Dump dump;
    startPastTheWarning(dump);
    ASSERT_FALSE(HasFatalFailure());
    // The first rescan lists the card; the second, on coming back to the page, is held.
    toTheDevicePage(dump, true);
    ASSERT_FALSE(HasFatalFailure());
    std::ofstream(armed).close();
    ASSERT_TRUE(clickUntil(dump, PreviousId, [](const Dump& d) { return d.find(PageIds[1]) != nullptr; }))
        << fileText(FDump);
    ASSERT_TRUE(clickUntil(dump, NextId, [](const Dump& d) { return d.find(PageIds[2]) != nullptr; }))
        << fileText(FDump);
    ASSERT_TRUE(waitFor([&] { return fs::exists(mark); }, 60)) << "the rescan did not open the card\n"
                                                               << fileText(FErrors);
    ASSERT_EQ(::kill(FChild, SIGTERM), 0);
    EXPECT_EQ(exitCode(FChild, WXTesting::EndSeconds + 60), 0) << fileText(FErrors);
    EXPECT_EQ(logCount("The device rescan did not end; left to end on its own"), 1u)
        << "the end did not leave the rescan behind";
    EXPECT_TRUE(SanitizerReports::none());
}

// About opened first after the recording warning, as a new user meets it: whole, at least its
// own size, and centred on the main window as the server shows both (a window manager placed it
// in the top-left corner, smaller than its texts, when the toolkit alone centred it).
TEST_P(KN5SessionWindowManagerTest, AboutOpensWholeAndCentredAfterTheWarning)
{
    constexpr int AboutButtonId = 10009, AboutId = 11000;
    makeProgramFolder();
    Dump dump;
    startPastTheWarning(dump);
    ASSERT_NE(dump.find(AboutButtonId), nullptr);
    ASSERT_TRUE(click(dump.find(AboutButtonId)->FRect));
    ASSERT_TRUE(waitForDump(
        dump, [](const Dump& d) { return d.find(AboutId) != nullptr; }, dump.FNumber));
    using ShownWindowTesting::describe;
    using ShownWindowTesting::ServerPlace;
    ServerPlace about, main, last;
    const std::string aboutId = windowId("^About KN5$", 20),
                      mainId = windowId("^KN5 Photo and File Recovery$", 20);
    // Placed once it stays put between two looks and, under a window manager, is framed: the
    // manager frames it after mapping it. Nothing in the folders changes meanwhile, so the
    // server is asked again every few milliseconds.
    ASSERT_TRUE(WXTesting::pollUntil(
        [&] {
            const bool same = ShownWindowTesting::serverPlace(aboutId, about) && about == last
                && (!underWindowManager() || about.FTop > 0);
            last = about;
            return same && ShownWindowTesting::serverPlace(mainId, main);
        },
        30))
        << "About " << describe(about.FClient);
    EXPECT_GE(about.FClient.width, 450);
    EXPECT_GE(about.FClient.height, 420);
    const wxPoint offset = (about.outer().GetTopLeft() + about.outer().GetBottomRight())
        - (main.FClient.GetTopLeft() + main.FClient.GetBottomRight());
    EXPECT_LE(std::abs(offset.x), 4 + about.FLeft + about.FRight)
        << "About " << describe(about.outer()) << " on the main window " << describe(main.FClient);
    EXPECT_LE(std::abs(offset.y), 4 + about.FTop + about.FBottom)
        << "About " << describe(about.outer()) << " on the main window " << describe(main.FClient);
    for (const Shown& window : dump.FWindows)
        if (window.FClass == "WXUtils::TransparentText" && window.FNeed.x > 0)
            EXPECT_TRUE(window.FRect.width >= window.FNeed.x && window.FRect.height >= window.FNeed.y)
                << window.FLabel << " " << describe(window.FRect) << " needs " << window.FNeed.x << "x"
                << window.FNeed.y;
    endsOn(SIGTERM, "About");
}

// A scan that finds files faster than the window takes them, running, paused, and with "Stop the
// scan?" open: SIGTERM and SIGHUP each end it and the program in order, its work files removed.
TEST_P(KN5SessionWindowManagerTest, ASignalDuringAScanEndsTheScanAndTheProgram)
{
    if (const std::string reason = heldCardUnavailable(); !reason.empty())
        GTEST_SKIP() << reason;
    makeLoggingProgramFolder();
    struct Case {
        int signal;
        const char* what;
        int button; // clicked before the signal, until the window of `shows` is there
        int shows;
    };
    const Case cases[] = {
        { SIGTERM, "SIGTERM while the scan runs", 0, 0 },
        { SIGHUP, "SIGHUP while the scan runs", 0, 0 },
        { SIGTERM, "SIGTERM while the scan is paused", PauseId, ResumeId },
        { SIGHUP, "SIGHUP while the scan is paused", PauseId, ResumeId },
        { SIGTERM, "SIGTERM with the stop question open", StopId, MessageWindowId },
        { SIGHUP, "SIGHUP with the stop question open", StopId, MessageWindowId },
    };
    int number = 0;
    for (const Case& run : cases) {
        SCOPED_TRACE(run.what);
        const auto held = heldBusyCard(FScratch / ("held" + std::to_string(++number)));
        ASSERT_TRUE(held);
        Dump dump;
        toARunningScan(dump);
        ASSERT_FALSE(HasFatalFailure());
        if (run.button != 0) {
            ASSERT_TRUE(clickUntil(dump, run.button, [&](const Dump& d) {
                const Shown* shown = d.find(run.shows);
                return shown && shown->FEnabled;
            })) << fileText(FDump);
        }
        endsOn(run.signal, run.what, held.get());
        ASSERT_FALSE(HasFatalFailure());
    }
}

// A run killed during a scan leaves its work files; the next start removes them.
TEST_P(KN5SessionWindowManagerTest, TheNextStartRemovesTheWorkFilesOfAKilledRun)
{
    if (const std::string reason = heldCardUnavailable(); !reason.empty())
        GTEST_SKIP() << reason;
    const auto held = heldBusyCard(FScratch / "held");
    ASSERT_TRUE(held);
    makeProgramFolder();
    Dump dump;
    toARunningScan(dump);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(::kill(FChild, SIGKILL), 0);
    // The program ends once the read its scan waits on is let go.
    const int code = exitCodeLettingGo(*held, 60);
    ASSERT_EQ(FChild, -1) << "the killed program did not end";
    EXPECT_EQ(code, -1) << "the program ended by itself before the kill";
    const size_t left = workFiles();
    ASSERT_GT(left, 0u) << "the killed run left no work file to remove";
    RecordProperty("WorkFilesLeft", int(left));

    fs::remove(FDump);
    startPastTheWarning(dump);
    ASSERT_FALSE(HasFatalFailure());
    // Deleted off the window's thread once the window is up.
    EXPECT_TRUE(waitFor([&] { return workFiles() == 0; }, 120, { FWork }))
        << workFiles() << " of " << left << " work files left by the killed run";
    ASSERT_EQ(::kill(FChild, SIGTERM), 0);
    EXPECT_EQ(exitCode(FChild), 0) << fileText(FErrors);
}

// Two programs of one user with settings folders of their own (as sudo, pkexec or a second
// session give them) share the temporary folder, one scan each: neither the second one's start
// nor its scan takes a work file of the first, nor the first one's end a work file of the
// second, which saves every file it found.
TEST_P(KN5SessionWindowManagerTest, TwoProgramsOfOneUserKeepEachOthersWorkFiles)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "attaching a loop device needs root";
    const auto firstCard = photoCard("first.img", 4), secondCard = photoCard("second.img", 6);
    ASSERT_TRUE(firstCard && !firstCard->path().empty() && secondCard && !secondCard->path().empty());
    makeProgramFolder();
    const std::string secondConfig = FScratch / "config2", saved = FScratch / "saved";
    writeSettings(deviceOf(*firstCard));
    writeSettings(deviceOf(*secondCard), saved, secondConfig);
    fs::create_directories(saved);
    const auto present = [&] {
        std::set<std::string> files;
        for (const fs::path& file : workFilePaths())
            files.insert(file.string());
        return files;
    };
    const auto holdsAll = [&](const std::set<std::string>& wanted) {
        const std::set<std::string> files = present();
        return std::includes(files.begin(), files.end(), wanted.begin(), wanted.end());
    };

    Dump first;
    toTheEndOfAScan(first);
    ASSERT_FALSE(HasFatalFailure());
    const std::set<std::string> firstFiles = present();
    ASSERT_FALSE(firstFiles.empty()) << "the first scan made no work file";

    // The second: settings, a runtime folder (where a start finds an earlier one of its user)
    // and a window list of its own.
    std::swap(FOther, FChild);
    FDump = FScratch / "dump2.txt";
    for (const char* folder : { "home2", "run2" })
        fs::create_directories(FScratch / folder);
    fs::permissions(FScratch / "run2", fs::perms::owner_all, fs::perm_options::replace);
    Dump second;
    {
        ScopedEnvironment home("HOME", FScratch / "home2"), config("XDG_CONFIG_HOME", secondConfig),
            runtime("XDG_RUNTIME_DIR", FScratch / "run2"), list("KN5_UI_DUMP", FDump);
        toTheEndOfAScan(second);
        ASSERT_FALSE(HasFatalFailure());
    }
    EXPECT_TRUE(holdsAll(firstFiles)) << "the second one's start and scan kept the first one's work files";
    std::set<std::string> secondFiles;
    for (const std::string& file : present())
        if (!firstFiles.count(file))
            secondFiles.insert(file);
    ASSERT_FALSE(secondFiles.empty()) << "the second scan made no work file";

    // The first ends, as the end of its session ends it.
    ASSERT_EQ(::kill(FOther, SIGTERM), 0);
    EXPECT_EQ(exitCode(FOther, WXTesting::EndSeconds), 0) << fileText(FErrors);
    EXPECT_TRUE(holdsAll(secondFiles)) << "the first one's end kept the second one's work files";

    // The second saves every file it found.
    ASSERT_TRUE(clickUntil(second, NextId, [](const Dump& d) { return d.find(PageIds[5]) != nullptr; }))
        << fileText(FDump);
    ASSERT_TRUE(waitForDump(second, [](const Dump& d) { return nextEnabledOn(d, 5); }, 0, 300)) << fileText(FDump);
    const std::regex allSaved("All ([0-9]+) files are saved\\.");
    std::smatch match;
    const Shown* status = nullptr;
    for (const Shown& window : second.FWindows)
        if (window.FOnScreen && std::regex_match(window.FLabel, match, allSaved))
            status = &window;
    ASSERT_NE(status, nullptr) << fileText(FDump);
    ASSERT_TRUE(std::regex_match(status->FLabel, match, allSaved));
    size_t savedFiles = 0;
    for (const auto& entry : fs::recursive_directory_iterator(saved))
        savedFiles += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(std::to_string(savedFiles), match[1].str());
    ASSERT_EQ(::kill(FChild, SIGTERM), 0);
    EXPECT_EQ(exitCode(FChild, WXTesting::EndSeconds), 0) << fileText(FErrors);
}

// A second start ends with 0 and brings the first one's window up: raised over the window
// that had the focus, and active.
TEST_P(KN5SessionWindowManagerTest, ASecondStartBringsTheFirstWindowUp)
{
    makeProgramFolder();
    Dump dump;
    const std::string id = startQuietly(dump);
    ASSERT_FALSE(id.empty());

    // Another program's window takes the focus.
    WXTesting::OtherWindow other;
    ASSERT_TRUE(other.started()) << "xmessage cannot be started";
    const std::string otherId = windowId("^xmessage$");
    ASSERT_FALSE(otherId.empty());
    const auto giveFocus = [&](const std::string& window) {
        return WXTesting::pumpUntil([&] {
            WXTesting::runQuietly(std::string("xdotool ")
                + (underWindowManager() ? "windowactivate " : "windowfocus ") + window);
            return focusedWindow() == window + "\n";
        }, 20);
    };
    ASSERT_TRUE(giveFocus(otherId)) << focusedWindow();

    pid_t second = start(true);
    EXPECT_EQ(exitCode(second, 60), 0) << fileText(FErrors);
    EXPECT_TRUE(WXTesting::pumpUntil([&] { return focusedWindow() == id + "\n"; }, 20))
        << "the focus is on " << focusedWindow() << " instead of " << id;
    if (underWindowManager()) {
        // The frame stands over the other window (the program's start picture may still
        // stand over both).
        const std::string stacking = output("xprop -root _NET_CLIENT_LIST_STACKING");
        const auto hex = [](const std::string& decimal) {
            std::ostringstream text;
            text << "0x" << std::hex << std::stoul(decimal);
            return text.str();
        };
        const size_t frame = stacking.find(hex(id)), covered = stacking.find(hex(otherId));
        EXPECT_TRUE(frame != std::string::npos && covered != std::string::npos && frame > covered) << stacking;
    }
    EXPECT_EQ(::kill(FChild, SIGTERM), 0);
    EXPECT_EQ(exitCode(FChild), 0);
}

// Moved, ended and started again, twice: the window comes back where it was put. A place
// stored off the screen comes back wholly on the screen.
TEST_P(KN5SessionPlacementTest, TheWindowComesBackWhereItWasAndNeverOffTheScreen)
{
    makeProgramFolder();
    Dump dump;
    std::string id = startQuietly(dump);
    ASSERT_FALSE(id.empty());
    wxRect before, rect;
    ASSERT_TRUE(clientRect(id, before));
    ASSERT_TRUE(WXTesting::runQuietly("xdotool windowmove " + id + " 150 100"));
    ASSERT_TRUE(settlesAt(id, [&](const wxRect& r) { return r.GetPosition() != before.GetPosition(); }, rect));
    const wxPoint moved = rect.GetPosition();
    for (int restart = 1; restart <= 2; ++restart) {
        SCOPED_TRACE("start " + std::to_string(restart + 1));
        ASSERT_EQ(::kill(FChild, SIGTERM), 0);
        ASSERT_EQ(exitCode(FChild), 0) << fileText(FErrors);
        id = startQuietly(dump);
        ASSERT_FALSE(id.empty());
        EXPECT_TRUE(settlesAt(id, [&](const wxRect& r) { return r.GetPosition() == moved; }, rect))
            << "at " << rect.x << "," << rect.y << " instead of " << moved.x << "," << moved.y;
    }
    ASSERT_EQ(::kill(FChild, SIGTERM), 0);
    ASSERT_EQ(exitCode(FChild), 0);

    // Stored far right and below of the 1024x768 test screen.
    const std::string path = FScratch / "config/Korvane/KN5/settings.xml";
    std::string settings = fileText(path);
    for (const auto& [name, value] : { std::pair<std::string, int> { "X", 5000 }, { "Y", 4000 } }) {
        const std::regex entry("<" + name + " Type=\"Integer\" Value=\"-?[0-9]+\"");
        ASSERT_TRUE(std::regex_search(settings, entry)) << settings;
        settings = std::regex_replace(
            settings, entry, "<" + name + " Type=\"Integer\" Value=\"" + std::to_string(value) + "\"");
    }
    std::ofstream(path) << settings;
    id = startQuietly(dump);
    ASSERT_FALSE(id.empty());
    const wxRect screen(wxPoint(0, 0), wxGetDisplaySize());
    EXPECT_TRUE(settlesAt(id, [&](const wxRect& r) { return screen.Contains(r); }, rect))
        << "at " << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height;
    ASSERT_EQ(::kill(FChild, SIGTERM), 0);
    EXPECT_EQ(exitCode(FChild), 0);
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, KN5SessionWindowManagerTest, testing::Bool(), windowManagerName);
INSTANTIATE_TEST_SUITE_P(WindowManagers, KN5SessionPlacementTest, testing::Bool(), windowManagerName);
