// The TSL program itself on the tests' Xvfb, started from a program folder of the test's own
// (the program, its OEM file and translations): it shows its main window, a second start ends at
// once and the first one logs the signal and takes the focus, a termination signal ends it with
// a modal window open, and a product file without a report button group ends the program
// through the fatal-error box when Report is pressed.
#include "tsl/linux/tests/WizardTesting.h"

#include "application/src/OEM/Variant.h"
#include "foundation/linux/tests/SanitizerReports.h"
#include "gui/wxutils/linux/tests/OtherWindow.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <regex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

using WizardTesting::WizardTest;

namespace {

namespace fs = std::filesystem;

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string output(const std::string& command)
{
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            text.append(buffer, got);
        ::pclose(pipe);
    }
    return text;
}

class TSLProgramTest : public WizardTest {
protected:
    std::string FErrors = FScratch / "stderr.txt";
    // fontconfig keeps its caches for the life of the process; in a sanitizer build they would
    // count as leaks of the program.
    ScopedEnvironment FLeaks { "LSAN_OPTIONS", "suppressions=" + (FScratch / "lsan.txt") };
    pid_t FChild = -1;

    void SetUp() override
    {
        WizardTest::SetUp();
        if (IsSkipped())
            return;
        std::string missing;
        if (!WXTesting::havePrograms({ "xdotool" }, missing))
            GTEST_SKIP() << missing << " is not installed";
        fs::create_directories(FScratch / "home");
        std::ofstream(FScratch / "lsan.txt") << "leak:libfontconfig.so\n";
    }

    void TearDown() override
    {
        if (FChild > 0) {
            ::kill(FChild, SIGKILL);
            while (::waitpid(FChild, nullptr, 0) < 0 && errno == EINTR) { }
        }
        // While the program copied into the scratch folder is there to read its stacks from.
        EXPECT_TRUE(SanitizerReports::none());
        WizardTest::TearDown();
    }

    /// The program folder: the program beside the changed OEM file and the translations.
    std::string programFolder(const std::function<void(OEM::Group&)>& change)
    {
        const std::string folder = changedBase(change, "bin");
        fs::copy_file(TSL_PROGRAM, folder + "TSL");
        return folder;
    }

    /// Starts the program of the folder; a home folder, when given, replaces HOME for it.
    pid_t start(const std::string& folder, const std::string& home = {})
    {
        std::vector<std::string> variables;
        for (char** entry = environ; *entry; ++entry)
            if (home.empty() || std::string_view(*entry).substr(0, 5) != "HOME=")
                variables.emplace_back(*entry);
        if (!home.empty())
            variables.push_back("HOME=" + home);
        std::vector<char*> environment;
        for (std::string& variable : variables)
            environment.push_back(variable.data());
        environment.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, FErrors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        std::string path = folder + "TSL";
        char* argv[] = { path.data(), nullptr };
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environment.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    /// The exit code of the child (-1 when it did not exit by itself within a minute).
    int exitCode(pid_t& pid)
    {
        int status = 0;
        pid_t done = 0;
        WXTesting::pumpUntil([&] { return (done = ::waitpid(pid, &status, WNOHANG)) != 0; }, 60);
        if (done != pid)
            return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    /// The exit code of the child when it exits by itself within the seconds, else -1; the wait
    /// sleeps on the child's process descriptor.
    int exitCodeWithin(pid_t& pid, int seconds)
    {
        int status = 0;
        const int process = int(::syscall(SYS_pidfd_open, pid, 0));
        if (process < 0)
            return exitCode(pid);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        pid_t done = 0;
        while ((done = ::waitpid(pid, &status, WNOHANG)) == 0) {
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd event { process, POLLIN, 0 };
            ::poll(&event, 1, int(left.count()));
        }
        ::close(process);
        if (done != pid)
            return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    /// The top-level window that has the focus (GTK may give it to a window inside the frame);
    /// decimal, as xdotool writes ids.
    static std::string focusedWindow()
    {
        std::string window = output("xdotool getwindowfocus -f 2>/dev/null");
        const std::regex parent("Parent window id: (0x[0-9a-f]+)( \\(the root window\\))?");
        for (int depth = 0; depth < 8 && !window.empty(); ++depth) {
            std::smatch match;
            const std::string tree
                = output("xwininfo -tree -id " + window.substr(0, window.find('\n')) + " 2>/dev/null");
            if (!std::regex_search(tree, match, parent) || match[2].matched)
                break;
            window = std::to_string(std::stoul(match[1].str(), nullptr, 16)) + "\n";
        }
        return window;
    }

    std::string windowId(const std::string& title)
    {
        std::istringstream ids(output("timeout 60 xdotool search --sync --name '" + title + "' 2>/dev/null"));
        std::string id;
        ids >> id;
        return id;
    }
};

} // namespace

TEST_F(TSLProgramTest, StartsOnItsFilesAndASecondStartEndsAtOnce)
{
    const std::string folder = programFolder([](OEM::Group& root) {
        root.group("Settings").value("DebugLogDefault").content() = OEM::Variant(true);
    });
    FChild = start(folder);
    ASSERT_FALSE(windowId("^Tesselin Disk Diagnostics").empty()) << fileText(FErrors);
    const std::string log = FScratch / "home/TSL-debug.log";
    ASSERT_TRUE(WXTesting::pumpUntil([&log] { return fs::exists(log); }, 30)) << fileText(FErrors);

    // Another program's window has the focus when the second start comes.
    WXTesting::OtherWindow other;
    ASSERT_TRUE(other.started()) << "xmessage cannot be started";
    const std::string otherId = windowId("^xmessage$");
    ASSERT_FALSE(otherId.empty());
    ASSERT_TRUE(WXTesting::pumpUntil([&] {
        WXTesting::runQuietly("xdotool windowfocus " + otherId);
        return focusedWindow() == otherId + "\n";
    }, 20)) << focusedWindow();

    // A home of its own, so that its debug log is not the first one's.
    fs::create_directories(FScratch / "home2");
    pid_t second = start(folder, FScratch / "home2");
    EXPECT_EQ(exitCode(second), 0);
    const std::string main = windowId("^Tesselin Disk Diagnostics");
    EXPECT_TRUE(WXTesting::pumpUntil([&] { return focusedWindow() == main + "\n"; }, 30))
        << "the focus is on " << focusedWindow() << " instead of " << main;
    EXPECT_TRUE(WXTesting::pumpUntil(
        [&log] { return fileText(log).find("Signal from secondary instance") != std::string::npos; }, 30))
        << fileText(log);
    // Only the first instance's window.
    EXPECT_EQ(output("xdotool search --name '^Tesselin Disk Diagnostics' | wc -l"), "1\n");
}

// A translation folder whose texts run away, fail or are refused, and whose functions.lua never
// ends: the main window still comes, and the program runs on.
TEST_F(TSLProgramTest, HostileTranslationsLeaveTheMainWindow)
{
    const std::string folder = programFolder([](OEM::Group&) { });
    const fs::path translations = fs::path(folder) / "lng-TSL";
    fs::remove(translations);
    fs::create_directories(translations);
    for (const char* file : { "en.lng", "functions.lua" })
        fs::copy_file(fs::path(programDir()) / "lng-TSL" / file, translations / file);
    std::string english = fileText((translations / "en.lng").string());
    const std::pair<const char*, const char*> hostile[] = {
        { "ButtonOptions", "${ while true do end }" },
        { "ButtonDiagnostics",
            "${ for m in string.gfind(string.rep('a', 26), string.rep('a*', 26) .. 'b') do end }" },
        { "ButtonBenchmark", "${ return string.rep('x', 15000000) }" },
        { "ButtonRepair", "${ error(string) }" },
        { "ButtonReport", "${ pcall(coroutine.wrap(function() while true do end end)) return 'x' }" },
        { "ButtonAbout", "${ print(string.rep('x', 2^20)) }" },
        // Pastes a variable into code: refused where translations are loaded.
        { "ButtonHelp", "${ return '$(ShortAppVersion)' }" },
    };
    for (const auto& [button, code] : hostile) {
        const std::string id = std::string("ID=\"WindowMain.") + button + "\" Value=\"";
        const size_t at = english.find(id);
        ASSERT_NE(at, std::string::npos) << button;
        const size_t end = english.find('"', at + id.size());
        english.replace(at + id.size(), end - at - id.size(), code);
    }
    std::ofstream(translations / "en.lng") << english;
    std::ofstream(translations / "functions.lua", std::ios::app) << "\nwhile true do end\n";

    FChild = start(folder);
    ASSERT_FALSE(windowId("^Tesselin Disk Diagnostics").empty()) << fileText(FErrors);
    const std::string errors = fileText(FErrors);
    EXPECT_EQ(errors.find("Could not load translations"), std::string::npos) << errors;
    // Still running: none of the texts ended it.
    EXPECT_EQ(::waitpid(FChild, nullptr, WNOHANG), 0) << fileText(FErrors);
}

// A German translation with a text that never closes and a copy of the English one under
// another language's name: both cost only themselves, and the main window comes in German.
TEST_F(TSLProgramTest, BrokenTranslationFilesCostOnlyThemselves)
{
    const std::string folder = programFolder([](OEM::Group&) { });
    const fs::path translations = fs::path(folder) / "lng-TSL";
    fs::remove(translations);
    fs::create_directories(translations);
    for (const char* file : { "en.lng", "functions.lua" })
        fs::copy_file(fs::path(programDir()) / "lng-TSL" / file, translations / file);
    const std::string english = fileText((translations / "en.lng").string());
    std::string german = english;
    const std::string header = "ISOLanguageID=\"en\"";
    const size_t language = german.find(header);
    ASSERT_NE(language, std::string::npos);
    german.replace(language, header.size(), "ISOLanguageID=\"de\"");
    const std::pair<const char*, const char*> texts[] = {
        { "WindowMain.Title", "Tesselin Laufwerkspruefung $(ShortAppVersion)" },
        { "WindowMain.ButtonOptions", "${ return 'never closed'" },
    };
    for (const auto& [id, text] : texts) {
        const std::string key = std::string("ID=\"") + id + "\" Value=\"";
        const size_t at = german.find(key);
        ASSERT_NE(at, std::string::npos) << id;
        const size_t end = german.find('"', at + key.size());
        german.replace(at + key.size(), end - at - key.size(), text);
    }
    std::ofstream(translations / "de.lng") << german;
    std::ofstream(translations / "fr.lng") << english;
    ScopedEnvironment germanUser { "LANGUAGE", "de" };

    FChild = start(folder);
    ASSERT_FALSE(windowId("^Tesselin Laufwerkspruefung").empty()) << fileText(FErrors);
    const std::string errors = fileText(FErrors);
    EXPECT_EQ(errors.find("Could not load translations"), std::string::npos) << errors;
    EXPECT_EQ(::waitpid(FChild, nullptr, WNOHANG), 0) << fileText(FErrors);
}

// A modal window open (the options): SIGTERM and SIGHUP each end the program by itself, with 0
// and within the bound a session manager gives, the window's loop first.
TEST_F(TSLProgramTest, ASignalEndsTheProgramWhileAModalWindowIsOpen)
{
    const std::string folder = programFolder([](OEM::Group&) {});
    for (const int signal : { SIGTERM, SIGHUP }) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGHUP");
        std::filesystem::remove(FErrors);
        FChild = start(folder);
        const std::string main = windowId("^Tesselin Disk Diagnostics");
        ASSERT_FALSE(main.empty()) << fileText(FErrors);
        // The options button is the top bar's first; its picture sits 5 pixels down.
        const std::string click = "xdotool mousemove --window " + main + " 40 21 click 1";
        ASSERT_TRUE(WXTesting::pumpUntil(
            [&] {
                WXTesting::runQuietly(click);
                return !output("xdotool search --name '^Options$' 2>/dev/null").empty();
            },
            60))
            << fileText(FErrors);
        ASSERT_EQ(::kill(FChild, signal), 0);
        EXPECT_EQ(exitCodeWithin(FChild, WXTesting::EndSeconds), 0) << fileText(FErrors);
        EXPECT_EQ(fileText(FErrors).find("AddressSanitizer"), std::string::npos) << fileText(FErrors);
    }
}

// A product file without a group a window needs ends the program through the fatal-error box
// when the window opens: the report window says so itself, the options window's error reaches
// the application object.
TEST_F(TSLProgramTest, AWindowWithoutItsOEMGroupEndsThroughTheFatalErrorBox)
{
    struct Case {
        const char* FGroup;
        const char* FRemoved;
        int FButtonX; // the top bar's panels are 80 pixels wide; the pictures sit 5 pixels down
        const char* FMessage;
    };
    const Case cases[] = {
        { "UI/Graphics/WindowReport", "ButtonSave", 4 * 80 + 40, "Could not open the report window" },
        { "UI/Graphics/WindowOptions", "ButtonOK", 40, "Could not go on after an error in a window" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.FRemoved);
        std::filesystem::remove_all(FScratch / "bin");
        std::filesystem::remove(FErrors);
        const std::string folder = programFolder(
            [&test](OEM::Group& root) { root.group(test.FGroup).removeGroup(test.FRemoved); });
        FChild = start(folder);
        const std::string main = windowId("^Tesselin Disk Diagnostics");
        ASSERT_FALSE(main.empty()) << fileText(FErrors);
        const std::string click
            = "xdotool mousemove --window " + main + " " + std::to_string(test.FButtonX) + " 21 click 1";
        ASSERT_TRUE(WXTesting::pumpUntil(
            [&] {
                WXTesting::runQuietly(click);
                return !output("xdotool search --name '^Fatal Error$' 2>/dev/null").empty();
            },
            60))
            << fileText(FErrors);
        const std::string box = windowId("^Fatal Error$");
        ASSERT_FALSE(box.empty());
        EXPECT_TRUE(WXTesting::runQuietly("xdotool windowfocus --sync " + box + " key Return"));
        EXPECT_EQ(exitCode(FChild), 1);
        EXPECT_NE(fileText(FErrors).find(test.FMessage), std::string::npos) << fileText(FErrors);
    }
}
