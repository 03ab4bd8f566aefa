// The KN5 program itself on the test display, driven with xdotool as a user would: started
// from a program folder of the test's own (its OEM file and translations beside it), it tells
// where its windows are through the window list it writes after every page switch and dialog
// (KN5_UI_DUMP). Title, size, the recording warning, the page walk, a pseudo-translation, the
// help and diagnostics buttons, the ends on a missing OEM key, a second instance and SIGTERM.
#include "application/src/OEM/File.h"
#include "application/src/OEM/Group.h"
#include "application/src/OEM/Variant.h"
#include "foundation/src/Files/File.h"
#include "foundation/tests/ScopedEnvironment.h"
#include "foundation/tests/ScratchFolder.h"
#include "foundation/tests/ShellCommand.h"
#include "gui/src/MessageWindow.h"
#include "gui/wxutils/tests/WXTesting.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// One line of the program's window list.
struct Shown {
    int FDepth = 0;
    std::string FClass;
    int FId = 0;
    std::string FName;
    std::string FLabel;
    wxRect FRect;
    bool FEnabled = false;
    bool FOnScreen = false;
};

struct Dump {
    int FNumber = 0;
    std::vector<Shown> FWindows;

    const Shown* find(int id) const
    {
        for (const Shown& window : FWindows)
            if (window.FId == id)
                return &window;
        return nullptr;
    }
    int count(int id) const
    {
        int n = 0;
        for (const Shown& window : FWindows)
            n += window.FId == id && window.FDepth == 0;
        return n;
    }
};

bool readDump(const std::string& path, Dump& dump)
{
    std::istringstream lines(fileText(path));
    std::string line;
    if (!std::getline(lines, line) || line.rfind("dump ", 0) != 0)
        return false;
    dump = Dump();
    dump.FNumber = std::stoi(line.substr(5));
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');)
            fields.push_back(field);
        if (fields.size() != 11)
            return false;
        Shown window;
        window.FDepth = std::stoi(fields[0]);
        window.FClass = fields[1];
        window.FId = std::stoi(fields[2]);
        window.FName = fields[3];
        window.FLabel = fields[4];
        window.FRect
            = wxRect(std::stoi(fields[5]), std::stoi(fields[6]), std::stoi(fields[7]), std::stoi(fields[8]));
        window.FEnabled = fields[9] == "1";
        window.FOnScreen = fields[10] == "1";
        dump.FWindows.push_back(window);
    }
    return true;
}

/// What a shell command writes on its standard output.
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

std::string centre(const wxRect& rect)
{
    return std::to_string(rect.x + rect.width / 2) + " " + std::to_string(rect.y + rect.height / 2);
}

// Ids of the main window and the pages.
constexpr int MessageWindowId = 10034;
constexpr int CancelButtonId = 30001;
constexpr int PreviousId = 10011;
constexpr int NextId = 10012;
constexpr int HelpId = 10010;
constexpr int TSLId = 10015;
constexpr int ButtonImageId = 10201;
constexpr int BrandGridId = 10205;
constexpr int OpenFileId = 10403;
const int PageIds[] = { 10100, 10200, 10400, 10300, 10500, 10600, 10700 };

class KN5ProgramTest : public WXTesting::WXTest {
protected:
    ScratchFolder FScratch;
    std::string FProgramFolder = FScratch / "bin";
    std::string FDump = FScratch / "dump.txt";
    std::string FErrors = FScratch / "stderr.txt";
    ScopedEnvironment FHome { "HOME", FScratch / "home" };
    ScopedEnvironment FConfig { "XDG_CONFIG_HOME", FScratch / "config" };
    ScopedEnvironment FData { "XDG_DATA_HOME", FScratch / "data" };
    ScopedEnvironment FRuntime { "XDG_RUNTIME_DIR", FScratch / "run" };
    ScopedEnvironment FDumpFile { "KN5_UI_DUMP", FScratch / "dump.txt" };
    ScopedEnvironment FBrowser { "BROWSER", FScratch / "browser" };
    // fontconfig keeps its caches for the life of the process; in a sanitizer build they
    // would count as leaks of the program.
    ScopedEnvironment FLeaks { "LSAN_OPTIONS", "suppressions=" + (FScratch / "lsan.txt") };
    pid_t FChild = -1;

    void SetUp() override
    {
        WXTesting::WXTest::SetUp();
        if (IsSkipped())
            return;
        std::string missing;
        if (!WXTesting::havePrograms({ "xdotool", "xwininfo", "xprop" }, missing))
            GTEST_SKIP() << missing << " is not installed";
        fs::create_directories(FScratch / "run");
        fs::permissions(FScratch / "run", fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(FScratch / "home");
        std::ofstream(FScratch / "lsan.txt") << "leak:libfontconfig.so\n"
                                             // the file chooser's search and recent-files helpers
                                             << "leak:libgio-2.0.so\n"
                                             // a string of the chooser's, its callers past glib unknown
                                             << "leak:libglib-2.0.so\n";
        // The browser of the desktop's opener: it notes what it was asked to open.
        std::ofstream(FScratch / "browser")
            << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (FScratch / "opened.txt") << "'\n";
        fs::permissions(FScratch / "browser", fs::perms::owner_all);
    }

    void TearDown() override
    {
        if (FChild > 0) {
            ::kill(FChild, SIGKILL);
            while (::waitpid(FChild, nullptr, 0) < 0 && errno == EINTR) { }
        }
    }

    /// The program folder: the program, its OEM file changed by the function, and the
    /// translations (their source changed line by line by the table, "ID = text").
    void makeProgramFolder(const std::function<void(OEM::Group&)>& change = {},
        const std::function<std::string(const std::string& id, const std::string& text)>& translate = {},
        const std::string& program = KN5_PROGRAM)
    {
        fs::create_directories(FProgramFolder + "/lng");
        fs::copy_file(program, FProgramFolder + "/KN5", fs::copy_options::overwrite_existing);
        OEM::File oem;
        Files::File in(KN5_OEM_FILE);
        ASSERT_TRUE(in.open(false));
        ASSERT_TRUE(oem.read(in));
        if (change)
            change(oem.root());
        Files::File out(FProgramFolder + "/KN5.OEM");
        ASSERT_TRUE(out.create(false));
        ASSERT_TRUE(oem.write(out));
        const std::string built = fs::path(KN5_OEM_FILE).parent_path() / "lng";
        fs::copy_file(built + "/functions.lua", FProgramFolder + "/lng/functions.lua");
        if (!translate) {
            fs::copy_file(built + "/en.lng", FProgramFolder + "/lng/en.lng");
            return;
        }
        std::istringstream lines(fileText(std::string(TEST_SOURCE_ROOT) + "/application/lng/en.txt"));
        std::ostringstream edited;
        for (std::string line; std::getline(lines, line);) {
            const size_t equals = line.find(" = ");
            if (line.empty() || line[0] == '#' || equals == std::string::npos) {
                edited << line << "\n";
                continue;
            }
            const std::string id = line.substr(0, equals);
            edited << id << " = " << translate(id, line.substr(equals + 3)) << "\n";
        }
        std::ofstream(FScratch / "en.txt") << edited.str();
        ASSERT_EQ(run({ LNG_COMPILE_PROGRAM, FScratch / "en.txt", FProgramFolder + "/lng" }), 0);
    }

    /// Starts the program; its standard error goes to FErrors. Unless the test asks for disc
    /// recording, libburn cannot start in it, so the program warns that discs cannot be burned.
    pid_t start(bool discRecording = false)
    {
        std::vector<std::string> variables;
        for (char** entry = environ; *entry; ++entry)
            if (std::string_view(*entry).substr(0, 11) != "LD_PRELOAD=")
                variables.emplace_back(*entry);
        if (!discRecording)
            variables.push_back(std::string("LD_PRELOAD=") + NO_DISC_RECORDING_LIBRARY);
        std::vector<char*> environment;
        for (std::string& variable : variables)
            environment.push_back(variable.data());
        environment.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, FErrors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        std::string path = FProgramFolder + "/KN5";
        char* argv[] = { path.data(), nullptr };
        pid_t pid = -1;
        const int failed = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environment.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(failed, 0);
        return pid;
    }

    static int run(const std::vector<std::string>& arguments)
    {
        std::vector<char*> argv;
        std::vector<std::string> copy = arguments;
        for (std::string& argument : copy)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            return -1;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

    /// The first window list, newer than after, that satisfies the condition.
    bool waitForDump(Dump& dump, const std::function<bool(const Dump&)>& condition, int after = 0)
    {
        return WXTesting::pumpUntil(
            [&] { return readDump(FDump, dump) && dump.FNumber > after && condition(dump); }, 60);
    }

    static bool click(const wxRect& rect)
    {
        return WXTesting::runQuietly("xdotool mousemove " + centre(rect) + " click 1");
    }

    /// Starts the program and answers its recording warning with Cancel.
    void startPastTheWarning(Dump& dump)
    {
        FChild = start();
        ASSERT_TRUE(waitForDump(dump, [](const Dump& d) {
            return d.find(CancelButtonId) && d.find(PageIds[0]);
        })) << fileText(FErrors);
        ASSERT_EQ(dump.count(MessageWindowId), 1);
        ASSERT_TRUE(click(dump.find(CancelButtonId)->FRect));
        const int seen = dump.FNumber;
        ASSERT_TRUE(waitForDump(
            dump, [](const Dump& d) { return !d.find(MessageWindowId); }, seen));
    }

    std::string windowId(const std::string& title)
    {
        const std::string id = output("timeout 60 xdotool search --sync --name '" + title + "' 2>/dev/null");
        return id.substr(0, id.find('\n'));
    }

    int settingOf(const std::string& settings, const std::string& name)
    {
        const std::regex pattern("<" + name + " Type=\"Integer\" Value=\"(-?[0-9]+)\"");
        std::smatch match;
        return std::regex_search(settings, match, pattern) ? std::stoi(match[1]) : -99999;
    }
};

} // namespace

TEST_F(KN5ProgramTest, WalksThePagesWarnsOnceAndEndsOnSIGTERMWithItsPlaceStored)
{
    makeProgramFolder([](OEM::Group& root) {
        root.group("Settings/Translation").removeValue("EnableSampling");
        root.group("Settings/Translation").addValue("EnableSampling", OEM::Variant(true));
        root.group("Settings/Translation").removeValue("SamplesPerString");
        root.group("Settings/Translation").addValue("SamplesPerString", OEM::Variant(int32_t(10)));
    });
    Dump dump;
    FChild = start();
    const std::string id = windowId("^KN5 Photo and File Recovery$");
    ASSERT_FALSE(id.empty());
    const std::string info = output("xwininfo -id " + id);
    EXPECT_NE(info.find("Width: 800\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 600\n"), std::string::npos) << info;
    // Not resizable: the least and the largest size are both the size.
    const std::string hints = output("xprop -id " + id + " WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("minimum size: 800 by 600"), std::string::npos) << hints;
    EXPECT_NE(hints.find("maximum size: 800 by 600"), std::string::npos) << hints;

    ASSERT_TRUE(waitForDump(dump, [](const Dump& d) { return d.find(CancelButtonId) != nullptr; }));
    EXPECT_EQ(dump.count(MessageWindowId), 1) << "one recording warning";
    ASSERT_TRUE(click(dump.find(CancelButtonId)->FRect));
    ASSERT_TRUE(waitForDump(
        dump, [](const Dump& d) { return !d.find(MessageWindowId); }, dump.FNumber));

    const Shown* next = dump.find(NextId);
    ASSERT_NE(next, nullptr);
    const wxRect nextRect = next->FRect;
    EXPECT_EQ(dump.find(PreviousId), nullptr) << "page 0 hides Previous";
    // Pages 1 to 4 and back: leaving the scan page backwards asks before its results go.
    const auto forward = [&](int from, int to) {
        for (int page = from; page <= to; ++page) {
            ASSERT_TRUE(click(nextRect));
            ASSERT_TRUE(waitForDump(
                dump, [&](const Dump& d) { return d.find(PageIds[page]) != nullptr; }, dump.FNumber))
                << "page " << page;
            EXPECT_EQ(dump.find(NextId)->FRect, nextRect) << "Next keeps its place on page " << page;
            EXPECT_NE(dump.find(PreviousId), nullptr);
            EXPECT_EQ(dump.find(MessageWindowId), nullptr) << "the warning came again";
            if (page == 1 && !dump.find(NextId)->FEnabled) {
                // The photos toggled on, then a click on the first brand row chooses that brand.
                ASSERT_NE(dump.find(ButtonImageId), nullptr);
                ASSERT_TRUE(click(dump.find(ButtonImageId)->FRect));
                const Shown* grid = dump.find(BrandGridId);
                ASSERT_NE(grid, nullptr);
                ASSERT_TRUE(WXTesting::runQuietly("xdotool mousemove --sync " + std::to_string(grid->FRect.x + 30)
                    + " " + std::to_string(grid->FRect.y + 10) + " click 1"));
            }
            if (page == 2 && !fs::exists(FScratch / "card.img")) {
                // An image file opened through the system's chooser: path typed after Ctrl+L.
                std::ofstream(FScratch / "card.img", std::ios::binary) << std::string(1024 * 1024, '\0');
                ASSERT_NE(dump.find(OpenFileId), nullptr);
                ASSERT_TRUE(click(dump.find(OpenFileId)->FRect));
                const std::string chooser = windowId("^Open an image file$");
                ASSERT_FALSE(chooser.empty());
                // The search finds the chooser before it is mapped, when it cannot take the focus yet.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                bool focused = false;
                while (!(focused = WXTesting::runQuietly("timeout 5 xdotool windowfocus --sync " + chooser))
                    && std::chrono::steady_clock::now() < deadline) { }
                ASSERT_TRUE(focused);
                ASSERT_TRUE(WXTesting::runQuietly("xdotool key ctrl+l"));
                ASSERT_TRUE(WXTesting::runQuietly(
                    "xdotool type --delay 30 '" + (FScratch / "card.img") + "' && xdotool key Return"));
            }
            if (page <= 2)
                ASSERT_TRUE(waitForDump(dump, [](const Dump& d) {
                    const Shown* button = d.find(NextId);
                    return button && button->FEnabled;
                })) << "a choice on page " << page;
            // The scan page (of no device here) and the save page (of nothing kept) let the
            // wizard on once their run has ended.
            if (page == 4 || page == 5)
                ASSERT_TRUE(waitForDump(dump, [&](const Dump& d) {
                    const Shown* button = d.find(NextId);
                    return d.find(PageIds[page]) && button && button->FEnabled;
                }));
        }
    };
    forward(1, 4);
    for (int page = 3; page >= 0; --page) {
        ASSERT_TRUE(click(dump.find(PreviousId)->FRect));
        if (page == 3) {
            ASSERT_TRUE(waitForDump(
                dump, [](const Dump& d) { return d.find(MessageWindow::FirstButtonId) != nullptr; },
                dump.FNumber));
            ASSERT_TRUE(click(dump.find(MessageWindow::FirstButtonId)->FRect));
        }
        ASSERT_TRUE(waitForDump(
            dump, [&](const Dump& d) { return d.find(PageIds[page]) != nullptr; }, dump.FNumber))
            << "back to page " << page;
    }
    // On to the end: neither the save page nor the last page goes back.
    forward(1, 6);
    bool finish = false;
    for (const Shown& window : dump.FWindows)
        finish = finish || window.FLabel == "Finish";
    EXPECT_TRUE(finish) << "page 6 says Finish";
    EXPECT_FALSE(dump.find(PreviousId)->FEnabled);
    ASSERT_NE(dump.find(10705), nullptr) << "the burn button";
    EXPECT_FALSE(dump.find(10705)->FEnabled) << "no disc recording here";
    EXPECT_FALSE(fs::exists(FScratch / "opened.txt")) << "Cancel opened nothing";

    const std::string placed = output("xwininfo -id " + id);
    EXPECT_EQ(::kill(FChild, SIGTERM), 0);
    EXPECT_EQ(exitCode(FChild), 0) << fileText(FErrors);

    const std::string settings = fileText(FScratch / "config/Korvane/KN5/settings.xml");
    const std::regex x("Absolute upper-left X: +(-?[0-9]+)"), y("Absolute upper-left Y: +(-?[0-9]+)");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(placed, match, x));
    EXPECT_EQ(settingOf(settings, "X"), std::stoi(match[1]));
    ASSERT_TRUE(std::regex_search(placed, match, y));
    EXPECT_EQ(settingOf(settings, "Y"), std::stoi(match[1]));
    EXPECT_EQ(settingOf(settings, "W"), 800);
    EXPECT_EQ(settingOf(settings, "H"), 600);

    // The step texts were asked for with the pages' numbers.
    const std::string samples = fileText(FProgramFolder + "/lng/lng.smp");
    std::set<std::string> indexes;
    const std::regex pageIndex("Name=\"PageIndex\" Value=\"([0-9]+)\"");
    for (auto it = std::sregex_iterator(samples.begin(), samples.end(), pageIndex);
         it != std::sregex_iterator(); ++it)
        indexes.insert((*it)[1]);
    EXPECT_EQ(indexes, (std::set<std::string> { "1", "2", "3", "4", "5", "6" })) << samples.size();
}

TEST_F(KN5ProgramTest, APseudoTranslationLeavesNoTextOfItsOwn)
{
    makeProgramFolder({}, [](const std::string& id, const std::string&) { return "[" + id + "]"; });
    Dump dump;
    FChild = start();
    ASSERT_TRUE(waitForDump(dump, [](const Dump& d) { return d.find(CancelButtonId) && d.find(PageIds[0]); }))
        << fileText(FErrors);
    auto check = [](const Dump& d) {
        const std::regex bracketed("\\[[A-Za-z0-9_.]+\\]( \\[[A-Za-z0-9_.]+\\])*");
        for (const Shown& window : d.FWindows)
            // The start picture (11200) has no title bar: its name is never shown.
            if (!window.FLabel.empty() && window.FOnScreen && window.FId != 11200)
                EXPECT_TRUE(std::regex_match(window.FLabel, bracketed))
                    << window.FClass << " " << window.FId << " says '" << window.FLabel << "'";
    };
    check(dump);
    ASSERT_TRUE(click(dump.find(CancelButtonId)->FRect));
    ASSERT_TRUE(waitForDump(
        dump, [](const Dump& d) { return !d.find(MessageWindowId); }, dump.FNumber));
    ASSERT_TRUE(click(dump.find(NextId)->FRect));
    ASSERT_TRUE(waitForDump(
        dump, [](const Dump& d) { return d.find(PageIds[1]) != nullptr; }, dump.FNumber));
    check(dump);
    EXPECT_EQ(::kill(FChild, SIGTERM), 0);
    EXPECT_EQ(exitCode(FChild), 0);
}

TEST_F(KN5ProgramTest, HelpAndTheDiagnosticsProgramStartWhatTheyShould)
{
    makeProgramFolder();
    // The diagnostics program of the program folder notes how it was started.
    std::ofstream(FProgramFolder + "/TSL")
        << "#!/bin/sh\n{ echo \"$0\"; echo \"$#\"; pwd; } > '" << (FScratch / "tsl.txt") << "'\n";
    fs::permissions(FProgramFolder + "/TSL", fs::perms::owner_all);
    Dump dump;
    startPastTheWarning(dump);
    ASSERT_NE(dump.find(HelpId), nullptr);
    ASSERT_TRUE(click(dump.find(HelpId)->FRect));
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return fileText(FScratch / "opened.txt").size() > 0; }, 60));
    EXPECT_EQ(fileText(FScratch / "opened.txt"), "https://www.korvane.example/kn5/help/\n");

    const Shown* tsl = dump.find(TSLId);
    ASSERT_NE(tsl, nullptr) << "the diagnostics program is beside the program";
    ASSERT_TRUE(click(tsl->FRect));
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return fileText(FScratch / "tsl.txt").size() > 0; }, 60));
    EXPECT_EQ(fileText(FScratch / "tsl.txt"), FProgramFolder + "/TSL\n0\n" + FProgramFolder + "\n");
    EXPECT_EQ(::kill(FChild, SIGTERM), 0);
    EXPECT_EQ(exitCode(FChild), 0);
}

TEST_F(KN5ProgramTest, ADiagnosticsProgramInTheWorkingFolderIsIgnored)
{
    makeProgramFolder();
    const std::string work = FScratch / "work";
    fs::create_directories(work);
    std::ofstream(work + "/TSL") << "#!/bin/sh\ntouch '" << (FScratch / "planted.txt") << "'\n";
    fs::permissions(work + "/TSL", fs::perms::owner_all);
    const std::string here = fs::current_path();
    fs::current_path(work);
    Dump dump;
    startPastTheWarning(dump);
    fs::current_path(here);
    EXPECT_EQ(dump.find(TSLId), nullptr) << "no button without the program beside KN5";
    EXPECT_EQ(::kill(FChild, SIGTERM), 0);
    EXPECT_EQ(exitCode(FChild), 0);
    EXPECT_FALSE(fs::exists(FScratch / "planted.txt"));
}

TEST_F(KN5ProgramTest, AMissingKeyOrAFailingHandlerEndsWithTheKeyNamed)
{
    // clang-format off
    struct Case { std::string program; std::string missing; };
    const Case cases[] = {
        { KN5_PROGRAM, "UI/Graphics/PageWelcome/Logo" },             // at the start, before any window
        { KN5_PROGRAM, "UI/Styles/PrevNextLabel" },
        { FAILING_HANDLER_PROGRAM, "UI/Graphics/PageNoSuch/Picture" }, // in a handler, once running
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        fs::remove_all(FProgramFolder);
        fs::remove(FErrors);
        makeProgramFolder(
            [&](OEM::Group& root) {
                if (c.program != KN5_PROGRAM)
                    return;
                const size_t slash = c.missing.rfind('/');
                OEM::Group& parent = root.group(c.missing.substr(0, slash));
                parent.removeValue(c.missing.substr(slash + 1));
                parent.removeGroup(c.missing.substr(slash + 1));
            },
            {}, c.program);
        FChild = start();
        const std::string box = windowId("^Fatal Error$");
        ASSERT_FALSE(box.empty());
        EXPECT_TRUE(WXTesting::runQuietly("xdotool windowfocus --sync " + box + " key Return"));
        EXPECT_EQ(exitCode(FChild), 1);
        EXPECT_NE(fileText(FErrors).find(c.missing), std::string::npos) << fileText(FErrors);
    }
}

TEST_F(KN5ProgramTest, ASecondInstanceEndsAtOnce)
{
    makeProgramFolder();
    FChild = start();
    ASSERT_FALSE(windowId("^KN5 Photo and File Recovery$").empty()) << fileText(FErrors);
    pid_t second = start();
    EXPECT_EQ(exitCode(second), 0);
    EXPECT_EQ(::kill(FChild, SIGTERM), 0);
    EXPECT_EQ(exitCode(FChild), 0);
}

TEST_F(KN5ProgramTest, InstalledUnderAPrefixItRunsFromThere)
{
    const std::string prefix = FScratch / "prefix";
    ASSERT_EQ(run({ CMAKE_PROGRAM, "--install", BUILD_DIR, "--prefix", prefix }), 0);
    for (const char* file : { "lib/kn5/KN5", "lib/kn5/rawvex", "lib/kn5/KN5.OEM", "lib/kn5/TSL.OEM",
             "lib/kn5/lng/en.lng", "lib/kn5/lng/functions.lua", "lib/kn5/lng-TSL/en.lng",
             "share/applications/KN5.desktop", "share/applications/rawvex.desktop",
             "share/icons/hicolor/64x64/apps/kn5.png", "share/icons/hicolor/64x64/apps/kn5-rawvex.png" })
        EXPECT_TRUE(fs::is_regular_file(prefix + "/" + file)) << file;
    EXPECT_TRUE(fs::is_symlink(prefix + "/bin/KN5"));
    const std::string entry = fileText(prefix + "/share/applications/KN5.desktop");
    EXPECT_NE(entry.find("\nExec=KN5\n"), std::string::npos);
    EXPECT_NE(entry.find("\nIcon=kn5\n"), std::string::npos);

    // Started through the link, it finds its OEM file and translations in the programs' folder.
    FProgramFolder = prefix + "/bin";
    Dump dump;
    startPastTheWarning(dump);
    EXPECT_EQ(dump.find(PageIds[0])->FClass, "PageWelcome");
    EXPECT_EQ(::kill(FChild, SIGTERM), 0);
    EXPECT_EQ(exitCode(FChild), 0);
}

// A termination signal while a dialog waits: the dialog ends, then the program, in order.
TEST_F(KN5ProgramTest, SIGTERMEndsAnOpenDialogAndTheProgram)
{
    makeProgramFolder();
    Dump dump;
    FChild = start();
    ASSERT_TRUE(waitForDump(dump, [](const Dump& d) { return d.find(MessageWindowId) != nullptr; }));
    EXPECT_EQ(::kill(FChild, SIGTERM), 0);
    EXPECT_EQ(exitCode(FChild), 0) << fileText(FErrors);
    EXPECT_TRUE(fs::exists(FScratch / "config/Korvane/KN5/settings.xml"));
}

// The welcome page as the product file draws it, against a committed picture of it. A changed
// look is committed again with KN5_WRITE_REFERENCE=1 set for one run.
TEST_F(KN5ProgramTest, TheWelcomePageLooksAsCommitted)
{
    makeProgramFolder();
    Dump dump;
    startPastTheWarning(dump);
    const Shown* frame = dump.find(10000);
    ASSERT_NE(frame, nullptr);
    const std::string referencePath = std::string(TEST_DATA_DIR) + "/welcome_page.png";
    const wxRect area(frame->FRect.GetPosition(), wxSize(800, 600));
    auto differing = [&](const wxImage& screen, const wxImage& reference) {
        int count = 0;
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < area.width; ++x) {
                const wxColour a = WXTesting::pixel(screen, area.x + x, area.y + y);
                const wxColour b = WXTesting::pixel(reference, x, y);
                count += !WXTesting::near(a, b, 24);
            }
        return count;
    };
    wxImage screen;
    if (std::getenv("KN5_WRITE_REFERENCE")) {
        // The window list already said the warning is gone; the shot shows the page alone.
        ASSERT_TRUE(WXTesting::screenUntil([&](const wxImage&) { return true; }, screen));
        ASSERT_TRUE(screen.GetSubImage(area).SaveFile(referencePath, wxBITMAP_TYPE_PNG));
    }
    wxImage reference;
    ASSERT_TRUE(reference.LoadFile(referencePath, wxBITMAP_TYPE_PNG));
    // Fonts may round a pixel differently: a few hundred pixels of 480000 may differ.
    EXPECT_TRUE(WXTesting::screenUntil(
        [&](const wxImage& shot) { return differing(shot, reference) < 2000; }, screen))
        << differing(screen, reference) << " pixels differ";
    EXPECT_EQ(::kill(FChild, SIGTERM), 0);
    EXPECT_EQ(exitCode(FChild), 0);
}

// Help addresses that are not web or mail addresses or files of the program folder: the
// handler runs (its log line says so) and starts nothing, neither the desktop's opener (whose
// browser would note it) nor a program.
TEST_F(KN5ProgramTest, HelpOpensNothingElse)
{
    std::ofstream(FScratch / "outside.html") << "<html></html>";
    for (const char* address : { "javascript:alert(1)", "../outside.html", "tool" }) {
        SCOPED_TRACE(address);
        fs::remove_all(FProgramFolder);
        fs::remove_all(FScratch / "home");
        fs::create_directories(FScratch / "home");
        makeProgramFolder(
            [](OEM::Group& root) {
                root.group("Settings").removeValue("DebugLogDefault");
                root.group("Settings").addValue("DebugLogDefault", OEM::Variant(true));
            },
            [&](const std::string& id, const std::string& text) {
                return id == "WindowMain.HelpURL" ? address : text;
            });
        std::ofstream(FProgramFolder + "/tool")
            << "#!/bin/sh\ntouch '" << (FScratch / "tool-ran.txt") << "'\n";
        fs::permissions(FProgramFolder + "/tool", fs::perms::owner_all);
        Dump dump;
        startPastTheWarning(dump);
        ASSERT_TRUE(click(dump.find(HelpId)->FRect));
        const std::string log = FScratch / "home/KN5-debug.log";
        EXPECT_TRUE(
            WXTesting::pumpUntil([&] { return fileText(log).find("not opened") != std::string::npos; }, 60))
            << fileText(log);
        EXPECT_EQ(::kill(FChild, SIGTERM), 0);
        EXPECT_EQ(exitCode(FChild), 0);
        EXPECT_FALSE(fs::exists(FScratch / "opened.txt"));
        EXPECT_FALSE(fs::exists(FScratch / "tool-ran.txt"));
    }
}

// Ctrl+O opens the options window with its language row only, the options button with the
// debug rows too; the about button opens the about window at its size.
TEST_F(KN5ProgramTest, TheOptionsAndAboutWindowsOpenFromTheProgram)
{
    constexpr int OptionsId = 10800, DebugLogId = 10802, OptionsCancelId = 10806, OptionsButtonId = 10008;
    constexpr int AboutButtonId = 10009, AboutId = 11000;
    makeProgramFolder();
    Dump dump;
    startPastTheWarning(dump);
    const std::string id = windowId("^KN5 Photo and File Recovery$");
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(WXTesting::runQuietly("xdotool windowfocus --sync " + id + " key ctrl+o"));
    ASSERT_TRUE(waitForDump(
        dump, [](const Dump& d) { return d.find(OptionsId) != nullptr; }, dump.FNumber))
        << fileText(FErrors);
    EXPECT_EQ(dump.find(DebugLogId), nullptr) << "Ctrl+O shows the language row only";
    ASSERT_TRUE(click(dump.find(OptionsCancelId)->FRect));
    ASSERT_TRUE(waitForDump(
        dump, [](const Dump& d) { return !d.find(OptionsId); }, dump.FNumber));

    ASSERT_NE(dump.find(OptionsButtonId), nullptr);
    ASSERT_TRUE(click(dump.find(OptionsButtonId)->FRect));
    ASSERT_TRUE(waitForDump(
        dump, [](const Dump& d) { return d.find(OptionsId) != nullptr; }, dump.FNumber));
    EXPECT_NE(dump.find(DebugLogId), nullptr) << "the button shows the debug rows";
    ASSERT_TRUE(click(dump.find(OptionsCancelId)->FRect));
    ASSERT_TRUE(waitForDump(
        dump, [](const Dump& d) { return !d.find(OptionsId); }, dump.FNumber));

    ASSERT_NE(dump.find(AboutButtonId), nullptr);
    ASSERT_TRUE(click(dump.find(AboutButtonId)->FRect));
    ASSERT_TRUE(waitForDump(
        dump, [](const Dump& d) { return d.find(AboutId) != nullptr; }, dump.FNumber));
    EXPECT_EQ(dump.find(AboutId)->FRect.GetSize(), wxSize(450, 420));
}

// Where libburn starts, discs can be burned: no warning, before or after the first page.
TEST_F(KN5ProgramTest, NoRecordingWarningWhereDiscsCanBeBurned)
{
    makeProgramFolder();
    Dump dump;
    FChild = start(true);
    ASSERT_TRUE(waitForDump(dump, [](const Dump& d) { return d.find(PageIds[0]) && d.find(NextId); }))
        << fileText(FErrors);
    EXPECT_EQ(dump.find(MessageWindowId), nullptr);
    ASSERT_TRUE(click(dump.find(NextId)->FRect));
    ASSERT_TRUE(waitForDump(
        dump, [](const Dump& d) { return d.find(PageIds[1]) != nullptr; }, dump.FNumber))
        << "a warning would hold the window";
    EXPECT_EQ(dump.find(MessageWindowId), nullptr);
}

// OK in the recording warning opens the address the translations give, as it stands.
TEST_F(KN5ProgramTest, TheRecordingWarningsOKOpensItsAddress)
{
    makeProgramFolder();
    Dump dump;
    FChild = start();
    ASSERT_TRUE(
        waitForDump(dump, [](const Dump& d) { return d.find(MessageWindow::FirstButtonId) != nullptr; }));
    ASSERT_TRUE(click(dump.find(MessageWindow::FirstButtonId)->FRect));
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return fileText(FScratch / "opened.txt").size() > 0; }, 60));
    EXPECT_EQ(fileText(FScratch / "opened.txt"), "https://www.korvane.example/kn5/help/burning/\n");
    EXPECT_EQ(::kill(FChild, SIGTERM), 0);
    EXPECT_EQ(exitCode(FChild), 0);
}

// SIGTERM while the scan page's scan runs (with found files already in work files): the scan
// is cancelled and waited for, the program ends with 0 and its work folder is empty.
TEST_F(KN5ProgramTest, SIGTERMDuringAScanCancelsItAndEmptiesTheWorkFolder)
{
    if (std::system("command -v mkfs.fat mcopy >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "mkfs.fat or mtools is not installed";
    // A card of 2 GiB, sparse: its pictures are found at once, the rest takes a while.
    const std::string card = FScratch / "card.img";
    const std::string data = std::string(TEST_SOURCE_ROOT) + "/fileinf/tests/data/";
    std::string command = "mkfs.fat -C -F 32 '" + card + "' 2097152 >/dev/null 2>&1";
    for (const char* file : { "cjpeg_rgb_64x48.jpg", "exif_camera.jpg", "png_rgb8_64x48.png" })
        command += " && mcopy -i '" + card + "' '" + data + file + "' ::/";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The settings name a disk by its identifier; an image file needs the device page.
    if (::geteuid() != 0)
        GTEST_SKIP() << "attaching a loop device needs root";
    ShellTest::LoopDevice loop(card);
    ASSERT_FALSE(loop.path().empty()) << loop.error();
    fs::create_directories(FScratch / "config/Korvane/KN5");
    std::ofstream(FScratch / "config/Korvane/KN5/settings.xml")
        << "<Config Type=\"Group\">\n  <SelectedDevice Type=\"String\" Value=\"PD:virtual/block/"
        << fs::path(loop.path()).filename().string()
        << "\" />\n  <EnabledDataTypeCategories Type=\"Integer\" Value=\"65535\" />\n"
        << "  <SelectedBrand Type=\"String\" Value=\"Canon\" />\n</Config>\n";
    const std::string work = FScratch / "tmp";
    fs::create_directories(work);
    ScopedEnvironment temporary("TMPDIR", work);
    makeProgramFolder([](OEM::Group& root) {
        root.group("Settings").removeValue("DebugLogDefault");
        root.group("Settings").addValue("DebugLogDefault", OEM::Variant(true));
    });
    Dump dump;
    startPastTheWarning(dump);
    for (int page = 1; page <= 4; ++page) {
        ASSERT_TRUE(click(dump.find(NextId)->FRect));
        ASSERT_TRUE(waitForDump(
            dump, [&](const Dump& d) { return d.find(PageIds[page]) != nullptr; }, dump.FNumber))
            << "page " << page;
        // The device page lets on once its rescan has listed the selected disk.
        if (page == 2)
            ASSERT_TRUE(waitForDump(dump, [](const Dump& d) {
                const Shown* button = d.find(NextId);
                return button && button->FEnabled;
            })) << fileText(FDump);
    }
    auto workFiles = [&] {
        size_t files = 0;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(work, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error))
            files += it->is_regular_file() ? 1 : 0;
        return files;
    };
    const std::string log = FScratch / "home/KN5-debug.log";
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return workFiles() > 0; }, 60)) << fileText(FDump);
    EXPECT_EQ(fileText(log).find("Cancelling the running scan"), std::string::npos) << "the scan still runs";
    EXPECT_EQ(::kill(FChild, SIGTERM), 0);
    EXPECT_EQ(exitCode(FChild), 0) << fileText(FErrors);
    EXPECT_NE(fileText(log).find("Cancelling the running scan"), std::string::npos) << fileText(log);
    EXPECT_EQ(workFiles(), 0u) << "the found files' work files are gone";
}
