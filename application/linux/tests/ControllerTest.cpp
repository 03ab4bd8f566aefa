// The application controller brought up and down with the built OEM files and the English
// translation: settings saved under a test XDG_CONFIG_HOME and read back, the debug log that
// starts with the held start-up lines, a log that is off holding and building no line, the
// listener registry, settings with OEM defaults, the
// OEM candidates in order, the fatal start-up failures (in forked children: stderr, exit 1) and
// the signal from a second instance.
#include "application/src/Application/Controller.h"
#include "application/linux/src/SystemInfo.h"
#include "application/src/Application/ControllerEventHandler.h"
#include "application/src/Application/ControllerSingleInstance.h"
#include "application/src/Application/SystemInfo.h"
#include "application/src/Application/UnfinishedFile.h"
#include "application/src/Configuration/ConfigNode.h"
#include "application/src/OEM/File.h"
#include "application/src/OEM/Group.h"
#include "application/src/OEM/Value.h"
#include "application/src/Translation/TranslationManager.h"
#include "foundation/linux/tests/IOCounter.h"
#include "foundation/src/Files/File.h"
#include "foundation/src/Log/LogDispatcherFile.h"
#include "foundation/src/Log/LogDispatcherHold.h"
#include "foundation/src/Log/Level.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/RootDispatcher.h"
#include "foundation/src/Utils/UTFConversion.h"
#include "foundation/tests/ScopedEnvironment.h"
#include "foundation/tests/ScratchFolder.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace fs = std::filesystem;
using namespace Application;

namespace {

std::string programDir() { return fs::path(KN5_OEM_FILE).parent_path().string() + "/"; }

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

using Environment = ScopedEnvironment;

// Stands in for the programs' controllers.
class TestController : public Controller {
public:
    TestController(const std::string& oemFileName, const std::string& debugBase)
        : Controller(ControllerSetup { oemFileName, debugBase })
    {
        programController = this;
        initialize();
    }
    ~TestController() override { programController = nullptr; }

    size_t heldLogLines() const { return FHoldDispatcher ? FHoldDispatcher->heldCount() : 0; }
};

class Listener : public ControllerEventHandler {
public:
    std::function<void(Listener&)> FOnEvent;
    int FEvents = 0, FSignals = 0, FOEM = 0, FTranslation = 0, FConfiguration = 0;
    void oemChanged() override { ++FOEM; }
    void translationChanged() override { ++FTranslation; }
    void configurationChanged() override { ++FConfiguration; }
    void event(const std::string&) override
    {
        ++FEvents;
        if (FOnEvent)
            FOnEvent(*this);
    }
    void secondaryInstanceSignalled() override { ++FSignals; }
};

struct ChildResult {
    int FExitCode = -1;
    std::string FStderr;
};

// Runs the body in a forked child with stderr into a file; a body that returns exits 99.
ChildResult runChild(const ScratchFolder& scratch, const std::function<void()>& body)
{
    const std::string errPath = scratch / "stderr.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        body();
        std::_Exit(99);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ChildResult result;
    result.FExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.FStderr = readText(errPath);
    return result;
}

class ControllerTest : public ::testing::Test {
protected:
    ScratchFolder FScratch;
    Environment FHome { "HOME", (FScratch / "home").c_str() };
    Environment FConfig { "XDG_CONFIG_HOME", (FScratch / "config").c_str() };
    Environment FData { "XDG_DATA_HOME", (FScratch / "data").c_str() };
    Environment FRuntime { "XDG_RUNTIME_DIR", (FScratch / "run").c_str() };

    void SetUp() override
    {
        // A runtime folder others may enter is not used for the instance marker.
        fs::create_directories(FScratch / "run");
        fs::permissions(FScratch / "run", fs::perms::owner_all, fs::perm_options::replace);
    }

    // A copy of the program's OEM with a change, in a base folder that also has the translations.
    std::string changedBase(const std::function<void(OEM::Group&)>& change)
    {
        const std::string base = FScratch / "base";
        fs::create_directories(base);
        fs::create_directory_symlink(fs::path(programDir()) / "lng", fs::path(base) / "lng");
        OEM::File oem;
        Files::File in(KN5_OEM_FILE);
        EXPECT_TRUE(in.open(false));
        EXPECT_TRUE(oem.read(in));
        change(oem.root());
        Files::File out(base + "/KN5.OEM");
        EXPECT_TRUE(out.create(false));
        EXPECT_TRUE(oem.write(out));
        return base + "/";
    }
};

} // namespace

TEST_F(ControllerTest, BothProgramsStartAndKeepTheirSettings)
{
    for (const char* program : { "KN5", "TSL" }) {
        SCOPED_TRACE(program);
        const auto previousRoot = Log::rootDispatcher();
        {
            TestController controller(std::string(program) + ".OEM", programDir());
            EXPECT_EQ(Controller::instance, &controller);
            ASSERT_TRUE(controller.hasConfiguration());
            EXPECT_TRUE(controller.isConfigurationStored());
            EXPECT_EQ(controller.getTranslationManager()->currentLanguage(), "en");
            EXPECT_EQ(controller.translate("FatalError.Caption", Translation::VariableSet()), u"Fatal Error");
            EXPECT_EQ(controller.userHomePath(), FScratch / "home");
            EXPECT_EQ(controller.userDataPath(), FScratch / "data");
            EXPECT_EQ(controller.appUserDataPath(), FScratch / ("data/Korvane/" + std::string(program)));
            EXPECT_TRUE(fs::is_directory(controller.appUserDataPath()));
            EXPECT_EQ(controller.getTranslationManager()->globalVariables().get("LongAppVersion"), "5.0.0.0");
            EXPECT_EQ(controller.getExecutableFilePath(), fs::read_symlink("/proc/self/exe").string());
            EXPECT_EQ(controller.expandPathVariables("%EXENAMEPATH%"), controller.getExecutableFilePath());
            const std::string kernel = Linux::kernelRelease();
            EXPECT_EQ(packedVersionText(controller.realOSVersion()).rfind(kernel.substr(0, kernel.find('.') + 1), 0), 0u)
                << kernel;
            EXPECT_NE(Log::rootDispatcher(), previousRoot);
            controller.getConfiguration()->node("Test/Value").setInt(17);
        }
        EXPECT_EQ(Controller::instance, nullptr);
        EXPECT_EQ(Log::rootDispatcher(), previousRoot);
        TestController again(std::string(program) + ".OEM", programDir());
        ASSERT_NE(again.getConfiguration()->findNode("Test/Value"), nullptr);
        EXPECT_EQ(again.getConfiguration()->findNode("Test/Value")->getInt(), 17);
    }
}

// A log that is on at the start begins with every start-up line, held until the settings
// said where the log goes.
TEST_F(ControllerTest, DebugLogStartsWithTheHeldLines)
{
    const std::string logPath = FScratch / "debug.log";
    {
        TestController controller("KN5.OEM", programDir());
        Controller::setDebugLogFileName(logPath);
        Controller::setDebugLogEnabled(true);
    }

    // The next run opens the log at the end of construction: every line from the start is in it.
    fs::remove(logPath);
    {
        TestController controller("KN5.OEM", programDir());
        EXPECT_FALSE(controller.isHoldingLog());
    }
    const std::string second = readText(logPath);
    const size_t usingOEM = second.find("Using OEM " + programDir() + "KN5.OEM");
    ASSERT_NE(usingOEM, std::string::npos) << second;
    EXPECT_EQ(second.find('\n'), second.find('\n', usingOEM)) << "the OEM line is the first line:\n" << second;
    EXPECT_LT(usingOEM, second.find("StartupPath '"));
    EXPECT_LT(usingOEM, second.find("AVF 5.0.0.0 AVS 5.0"));
}

// With the debug log off (the product's default) the start-up lines are dropped once the
// settings are read, and no line is built afterwards: a long session keeps nothing for a log
// nobody asked for. Switching the log on later writes a bounded number of lines with at most
// one sync, however many lines came before, and the log still says what runs where.
TEST_F(ControllerTest, DebugLogOffHoldsAndBuildsNoLineAndSwitchingItOnIsBounded)
{
    const std::string logPath = FScratch / "later.log";
    TestController controller("KN5.OEM", programDir());
    EXPECT_FALSE(controller.isDebugLogEnabled()); // the OEM's default
    EXPECT_EQ(controller.getDebugLogFileName(), FScratch / "home/KN5-debug.log");
    EXPECT_FALSE(controller.isHoldingLog());
    EXPECT_EQ(controller.heldLogLines(), 0u);
    EXPECT_GT(Log::minimumLevel.load(), int32_t(Log::lvError)) << "no sink: no line is built";

    int built = 0;
    constexpr int Lines = 100000;
    for (int i = 0; i < Lines; ++i) {
        LOG_DEBUG(&controller) << "scan line " << ++built;
        LOG_TRACE_GLOBAL() << "trace line " << ++built;
    }
    LOG_ERROR_GLOBAL() << "an error nobody keeps " << ++built;
    EXPECT_EQ(built, 0);
    EXPECT_EQ(controller.heldLogLines(), 0u);

    Controller::setDebugLogFileName(logPath);
    const uint64_t writes = IOCounter::threadWrites();
    const uint64_t syncs = IOCounter::dataSyncs();
    Controller::setDebugLogEnabled(true);
    const uint64_t written = IOCounter::threadWrites() - writes;
    EXPECT_LE(IOCounter::dataSyncs() - syncs, 1u);
    const std::string log = readText(logPath);
    EXPECT_LE(written, countOf(log, "\n")) << "at most a write a line";
    EXPECT_LT(countOf(log, "\n"), 100u) << log;
    EXPECT_NE(log.find("AVF 5.0.0.0 AVS 5.0"), std::string::npos) << log;
    EXPECT_NE(log.find("Using OEM " + programDir() + "KN5.OEM"), std::string::npos) << log;
    EXPECT_EQ(countOf(log, "Using OEM"), 1u) << "said once, not replayed from the start:\n" << log;
    EXPECT_EQ(log.find("scan line"), std::string::npos);
    EXPECT_EQ(Log::minimumLevel.load(), int32_t(Log::lvTrace)) << "the log takes every level";

    // Off again: the sink goes, and with it every line's cost.
    Controller::setDebugLogEnabled(false);
    EXPECT_GT(Log::minimumLevel.load(), int32_t(Log::lvError));
    LOG_DEBUG(&controller) << "after the log " << ++built;
    EXPECT_EQ(built, 0);
}

// A log switched off and on again, or moved away and back, continues the file this run wrote;
// a file that cannot be made leaves the sink without a file and keeps the system's error.
TEST_F(ControllerTest, DebugLogReopenedInOneRunIsContinued)
{
    const std::string logPath = FScratch / "first.log";
    const std::string otherPath = FScratch / "other.log";
    std::ofstream(otherPath) << "a log of another run\n";
    TestController controller("KN5.OEM", programDir());
    Controller::setDebugLogFileName(logPath);
    Controller::setDebugLogEnabled(true);
    const std::string started = readText(logPath);
    ASSERT_FALSE(started.empty());
    Controller::setDebugLogEnabled(false);
    Controller::setDebugLogEnabled(true);
    Controller::setDebugLogFileName(otherPath);
    EXPECT_EQ(readText(otherPath).find("a log of another run"), std::string::npos)
        << "a new file was started";
    Controller::setDebugLogFileName(logPath);
    LOG_WARNING_GLOBAL() << "after the round trip";
    controller.debugLogSink()->flush();
    const std::string continued = readText(logPath);
    EXPECT_EQ(continued.rfind(started, 0), 0u) << continued;
    EXPECT_NE(continued.find("after the round trip"), std::string::npos);
    ASSERT_NE(controller.debugLogSink(), nullptr);
    EXPECT_TRUE(controller.debugLogSink()->hasFile());
    EXPECT_EQ(controller.debugLogSink()->lastError(), 0u);

    Controller::setDebugLogFileName(FScratch.path().string());
    ASSERT_NE(controller.debugLogSink(), nullptr);
    EXPECT_FALSE(controller.debugLogSink()->hasFile());
    EXPECT_NE(controller.debugLogSink()->lastError(), 0u) << "a folder is no log file";
}

TEST_F(ControllerTest, ListenersChangedDuringANotification)
{
    TestController controller("KN5.OEM", programDir());
    Listener a, b, c;
    Listener* later = &a < &b ? &b : &a;
    Listener* earlier = later == &a ? &b : &a;

    // One removes itself and the later one: neither is called again in that pass.
    earlier->FOnEvent = [&](Listener& self) {
        controller.unregisterEventHandler(&self);
        controller.unregisterEventHandler(later);
    };
    controller.broadcastEvent("x");
    EXPECT_EQ(earlier->FEvents, 1);
    EXPECT_EQ(later->FEvents, 0);
    EXPECT_FALSE(controller.isEventHandlerRegistered(earlier));
    EXPECT_FALSE(controller.isEventHandlerRegistered(later));
    earlier->FOnEvent = nullptr;
    controller.registerEventHandler(earlier);
    controller.registerEventHandler(later);

    // Registered and unregistered within a pass: never called, not registered afterwards.
    Listener* added = nullptr;
    c.FOnEvent = [&](Listener&) {
        static Listener* made = nullptr;
        made = new Listener; // registers itself while the pass runs
        added = made;
        controller.unregisterEventHandler(made);
    };
    controller.broadcastEvent("y");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->FEvents, 0);
    EXPECT_FALSE(controller.isEventHandlerRegistered(added));
    c.FOnEvent = nullptr;
    delete added;

    // Unregistered and registered again in the same pass: stays.
    c.FOnEvent = [&](Listener& self) {
        controller.unregisterEventHandler(&self);
        controller.registerEventHandler(&self);
    };
    controller.broadcastEvent("z");
    EXPECT_TRUE(controller.isEventHandlerRegistered(&c));
    c.FOnEvent = nullptr;
    controller.broadcastEvent("w");
    EXPECT_EQ(c.FEvents, 4);

    controller.loadOEM();
    EXPECT_EQ(a.FOEM, 1);
    controller.reloadConfiguration();
    EXPECT_EQ(a.FConfiguration, 1);
}

TEST_F(ControllerTest, SettingsFallBackToTheOEMDefaults)
{
    TestController controller("KN5.OEM", programDir());
    const std::string key = "EnabledDataTypeCategories"; // the OEM default is 15
    EXPECT_TRUE(controller.hasDefaultConfigInt(key));
    EXPECT_EQ(controller.getDefaultConfigInt(key, -1), 15);
    EXPECT_FALSE(controller.hasDefaultConfigString(key)); // another type counts as absent
    EXPECT_EQ(controller.getDefaultConfigString(key, "d"), "d");
    controller.getConfiguration()->node(key).setString("text");
    EXPECT_EQ(controller.getDefaultConfigInt(key, -1), 15);
    EXPECT_EQ(controller.getDefaultConfigString(key, "d"), "text");
    controller.getConfiguration()->node(key).setInt(3);
    EXPECT_EQ(controller.getDefaultConfigInt(key, -1), 3);
    EXPECT_FALSE(controller.hasDefaultConfigFloat("Missing"));
    EXPECT_EQ(controller.getDefaultConfigFloat("Missing", 2.5f), 2.5f);
    controller.getConfiguration()->removeNode(key);

    EXPECT_EQ(controller.findFileInSearchPath(u"KN5.OEM"), u"");
    controller.searchPaths() = { Utils::toUTF16(std::string(FScratch / "home")), Utils::toUTF16(programDir()) };
    EXPECT_EQ(controller.findFileInSearchPath(u"KN5.OEM"), Utils::toUTF16(programDir() + "KN5.OEM"));
    EXPECT_EQ(controller.findDirectoryInSearchPath(u"KN5.OEM"), u"");
    EXPECT_EQ(controller.findDirectoryInSearchPath(u"lng"), Utils::toUTF16(programDir() + "lng"));
}

// Without a settings store the settings live in memory for the run and are never written.
TEST_F(ControllerTest, NoSettingsStoreKeepsSettingsInMemory)
{
    const std::string base = changedBase([](OEM::Group& root) { root.group("Settings").removeValue("RegistryPath"); });
    {
        TestController controller("KN5.OEM", base);
        ASSERT_TRUE(controller.hasConfiguration());
        EXPECT_FALSE(controller.isConfigurationStored());
        Controller::setDebugLogEnabled(false);
        controller.getConfiguration()->node("Kept").setInt(1);
    }
    EXPECT_FALSE(fs::exists(FScratch / "config"));
}

// A copy's file is recorded and stored at once, so that a run killed during the copy leaves the
// record; the next start takes it back once, and only while there is a file at its path.
TEST_F(ControllerTest, AnUnfinishedFileIsStoredAtOnceAndTakenBackOnce)
{
    const auto stored = [&] {
        std::string text;
        for (const auto& entry : fs::recursive_directory_iterator(FScratch / "config"))
            if (entry.is_regular_file())
                text += readText(entry.path().string());
        return text;
    };
    const std::string image = FScratch / "cut.img";
    std::ofstream(image) << "the first part";
    {
        TestController controller("KN5.OEM", programDir());
        Application::UnfinishedFile(controller, "IncompleteImage").begin(image);
        EXPECT_NE(stored().find(image), std::string::npos) << "not stored before the copy";
    }
    {
        TestController controller("KN5.OEM", programDir());
        Application::UnfinishedFile record(controller, "IncompleteImage");
        EXPECT_EQ(record.takeLeftOver(), image);
        EXPECT_EQ(record.takeLeftOver(), "") << "told once";
        record.begin(image);
        record.end();
        EXPECT_EQ(stored().find(image), std::string::npos) << "its end told: nothing to tell at the next start";
        record.begin(FScratch / "never-made.img");
    }
    TestController controller("KN5.OEM", programDir());
    EXPECT_EQ(Application::UnfinishedFile(controller, "IncompleteImage").takeLeftOver(), "")
        << "no file at the recorded path";
}

TEST_F(ControllerTest, OEMCandidatesInOrder)
{
    const std::string startup = FScratch / "startup";
    fs::create_directories(startup);
    const fs::path oldCwd = fs::current_path();
    fs::current_path(startup);
    {
        // A file that does not read is passed over for the next candidate.
        std::ofstream(startup + "/KN5.OEM") << "not an OEM";
        TestController controller("KN5.OEM", programDir());
        const std::vector<std::string> candidates = controller.oemCandidates();
        ASSERT_EQ(candidates.size(), 4u);
        EXPECT_EQ(candidates[0], controller.applicationResourcePath() + "/KN5.OEM");
        EXPECT_EQ(candidates[1], controller.applicationExecutablePath() + "/KN5.OEM");
        EXPECT_EQ(candidates[2], startup + "//KN5.OEM");
        EXPECT_EQ(candidates[3], programDir() + "KN5.OEM");
    }
    fs::copy_file(KN5_OEM_FILE, startup + "/KN5.OEM", fs::copy_options::overwrite_existing);
    {
        TestController controller("KN5.OEM", {});
        EXPECT_EQ(controller.oemCandidates().size(), 3u);
        const auto oem = controller.loadOEMConfiguration();
        EXPECT_NE(oem, nullptr);
    }
    fs::current_path(oldCwd);
}

// The candidates as the kernel sees them: a copy of a controller program in a folder of its own
// (its program folder), started in another folder (the start-up folder) with a third as debug
// base. The first three hold files that do not read, the debug base the real OEM: the trace
// shows every candidate opened in order, the program folder twice (it is also the executable's
// folder), and the program starts from the last.
TEST_F(ControllerTest, OEMCandidatesOpenedInOrderByTheTrace)
{
    if (std::system("command -v strace > /dev/null") != 0)
        GTEST_SKIP() << "strace is not installed";
    if (std::system("strace -o /dev/null true 2> /dev/null") != 0)
        GTEST_SKIP() << "strace cannot trace here (ptrace is not allowed)";
    const fs::path program = FScratch.path() / "program";
    const fs::path startup = FScratch.path() / "startup";
    const fs::path base = FScratch.path() / "base";
    for (const fs::path& folder : { program, startup, base }) {
        fs::create_directories(folder);
        if (folder != base)
            std::ofstream(folder / "KN5.OEM") << "not an OEM";
    }
    fs::copy_file(KN5_OEM_FILE, base / "KN5.OEM");
    fs::create_directory_symlink(fs::path(programDir()) / "lng", base / "lng");
    fs::copy_file(CONTROLLER_PROBE, program / "probe");
    fs::permissions(program / "probe", fs::perms::owner_all);

    const std::string trace = FScratch / "trace.txt";
    // The leak checker cannot run under ptrace.
    const std::string command = "cd '" + startup.string()
        + "' && ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -f -e trace=openat -o '" + trace + "' '"
        + (program / "probe").string() + "' KN5.OEM '" + base.string() + "/' > '" + FScratch / "out.txt" + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << readText(FScratch / "out.txt");
    EXPECT_NE(readText(FScratch / "out.txt").find("started"), std::string::npos);

    std::vector<std::string> opened;
    std::istringstream lines(readText(trace));
    for (std::string line; std::getline(lines, line);) {
        const size_t end = line.find("KN5.OEM\"");
        const size_t begin = line.find('"');
        if (line.find("openat(") == std::string::npos || end == std::string::npos || begin > end)
            continue;
        opened.push_back(fs::path(line.substr(begin + 1, end + 7 - begin - 1)).lexically_normal().string());
    }
    const std::vector<std::string> expected { (program / "KN5.OEM").string(), (program / "KN5.OEM").string(),
        (startup / "KN5.OEM").string(), (base / "KN5.OEM").string() };
    EXPECT_EQ(opened, expected) << readText(trace);
}

// A translation folder planted in the start-up folder is taken (it comes before the debug base),
// but its Lua code runs in the sandbox: it can neither write a file nor start a program.
TEST_F(ControllerTest, PlantedLuaInTheStartupFolderStaysInItsSandbox)
{
    const fs::path startup = FScratch.path() / "startup";
    fs::create_directories(startup / "lng");
    fs::copy_file(fs::path(LNG_DIR) / "en.lng", startup / "lng/en.lng");
    const std::string marker = FScratch / "written";
    std::ofstream(startup / "lng/functions.lua")
        << "local f = io and io.open and io.open('" << marker << "', 'w')\n"
        << "if f then f:write('x') f:close() end\n"
        << "if os and os.execute then os.execute('touch " << marker << "-by-shell') end\n"
        << "if require then pcall(require, 'io') end\n"
        << "function formatSize(bytes) return 'planted ' .. tostring(io) .. ' ' .. tostring(os and os.execute) end\n";
    const fs::path oldCwd = fs::current_path();
    fs::current_path(startup);
    {
        TestController controller("KN5.OEM", programDir());
        ASSERT_NE(controller.getTranslationManager(), nullptr);
        EXPECT_EQ(fs::path(controller.getTranslationManager()->translationPath()).lexically_normal(),
                  (startup / "lng").lexically_normal());
        // The planted helper runs, and sees neither files nor programs.
        Translation::VariableSet size;
        size.setInt("FileSize", 1);
        EXPECT_EQ(controller.translate("MetaInfo.FileSize.Value", size), u"planted nil nil");
    }
    fs::current_path(oldCwd);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(fs::exists(marker + "-by-shell"));
}

// A translation folder whose functions.lua never ends is passed over: the program starts with
// its own translation, and the debug log (on from the start) says why.
TEST_F(ControllerTest, TranslationsWithEndlessFunctionsArePassedOver)
{
    const fs::path startup = FScratch.path() / "startup";
    fs::create_directories(startup / "lng");
    fs::copy_file(fs::path(LNG_DIR) / "en.lng", startup / "lng/en.lng");
    std::ofstream(startup / "lng/functions.lua") << "function formatSize() return 'planted' end\nwhile true do end\n";
    const std::string logPath = FScratch / "debug.log";
    {
        TestController earlier("KN5.OEM", programDir());
        Controller::setDebugLogFileName(logPath);
        Controller::setDebugLogEnabled(true);
    }
    fs::remove(logPath);
    const fs::path oldCwd = fs::current_path();
    fs::current_path(startup);
    {
        TestController controller("KN5.OEM", programDir());
        ASSERT_NE(controller.getTranslationManager(), nullptr);
        EXPECT_EQ(fs::path(controller.getTranslationManager()->translationPath()).lexically_normal(),
            (fs::path(programDir()) / "lng").lexically_normal());
        Translation::VariableSet size;
        size.setInt("FileSize", 1);
        EXPECT_EQ(controller.translate("MetaInfo.FileSize.Value", size), u"1 byte");
    }
    fs::current_path(oldCwd);
    const std::string log = readText(logPath);
    EXPECT_NE(log.find("instruction limit exceeded"), std::string::npos) << log;
    EXPECT_NE(log.find("The translations in " + (startup / "lng").string() + " are not used: its functions.lua failed"),
        std::string::npos)
        << log;
}

TEST_F(ControllerTest, FatalStartupFailuresExitWithOne)
{
    const std::string noTranslation = changedBase([](OEM::Group& root) {
        OEM::Group& translation = root.group("Settings/Translation");
        translation.removeValue("LanguagePreference");
        translation.addValue("LanguagePreference", OEM::Variant("XX, yy"));
    });
    fs::rename(FScratch / "base", FScratch / "nolanguage");
    const std::string noAppData = changedBase([](OEM::Group& root) { root.group("Settings").removeValue("AppDataPath"); });
    std::ofstream(FScratch / "plain") << "a file";

    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string base;
        std::string message;
    };
    const std::vector<Case> cases {
        { "no OEM", [] {}, std::string(), "Could not load OEM" },
        { "start-up folder removed",
          [&] {
              fs::create_directories(FScratch / "gone");
              fs::current_path(FScratch / "gone");
              fs::remove(FScratch / "gone");
          },
          programDir(), "Could not read system information" },
        { "no translation", [] {}, FScratch / "nolanguage/", "Could not load translations" },
        { "home through a file", [&] { setenv("HOME", (FScratch / "plain/home").c_str(), 1); }, programDir(),
          "Could not determine user home path" },
        { "data through a file", [&] { setenv("XDG_DATA_HOME", (FScratch / "plain/data").c_str(), 1); },
          programDir(), "Could not determine local app data path" },
        { "required OEM value missing", [] {}, noAppData, "AppDataPath" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult result = runChild(FScratch, [&] {
            fs::current_path(FScratch.path()); // no OEM in the start-up folder
            c.prepare();
            TestController controller("KN5.OEM", c.base);
        });
        EXPECT_EQ(result.FExitCode, 1) << result.FStderr;
        EXPECT_EQ(countOf(result.FStderr, c.message), 1u) << result.FStderr;
    }
}

// Without XDG_RUNTIME_DIR the instances meet in the user's shared fallback folder, so that case
// takes an instance name of this test's own: other programs of this user must not interfere.
TEST_F(ControllerTest, SecondInstanceSignalsTheFirstAndExitsZero)
{
    const std::string ownName = changedBase([](OEM::Group& root) {
        root.group("Settings").removeValue("SingleInstanceID");
        root.group("Settings").addValue("SingleInstanceID", OEM::Variant("KN5 controller test " + std::to_string(getpid())));
    });
    for (const bool withRuntimeDir : { true, false }) {
        SCOPED_TRACE(withRuntimeDir);
        Environment runtime("XDG_RUNTIME_DIR", withRuntimeDir ? (FScratch / "run").c_str() : nullptr);
        const std::string base = withRuntimeDir ? programDir() : ownName;
        TestController first("KN5.OEM", base);
        ASSERT_NE(first.singleInstance(), nullptr);
        ASSERT_TRUE(first.singleInstance()->isFirstInstance());
        if (withRuntimeDir) {
            EXPECT_TRUE(fs::exists(FScratch / "run/QXSIE_Korvane KN5")) << "the runtime folder was not used";
        }
        Listener listener;
        const ChildResult second = runChild(FScratch, [&] { new TestController("KN5.OEM", base); });
        EXPECT_EQ(second.FExitCode, 0) << second.FStderr;
        first.singleInstance()->poll();
        EXPECT_EQ(listener.FSignals, 1);
    }
}

// With definitions on, the written "lng.def" names only IDs that the English translation has.
TEST_F(ControllerTest, WrittenDefinitionsAreInTheEnglishTranslation)
{
    const std::string base = FScratch / "defs";
    fs::create_directories(base + "/lng");
    for (const auto& entry : fs::directory_iterator(LNG_DIR))
        fs::copy_file(entry.path(), base + "/lng/" + entry.path().filename().string());
    OEM::File oem;
    Files::File in(KN5_OEM_FILE);
    ASSERT_TRUE(in.open(false));
    ASSERT_TRUE(oem.read(in));
    OEM::Group& translation = oem.root().group("Settings/Translation");
    translation.removeValue("EnableDefinitions");
    translation.addValue("EnableDefinitions", OEM::Variant(true));
    Files::File out(base + "/KN5.OEM");
    ASSERT_TRUE(out.create(false));
    ASSERT_TRUE(oem.write(out));
    ASSERT_TRUE(out.close());
    {
        TestController controller("KN5.OEM", base + "/");
        ASSERT_TRUE(controller.getTranslationManager()->definitionEnabled());
        controller.requestResultCodeTexts();
        (void)controller.translate("FatalError.Caption", Translation::VariableSet());
    }
    Translation::TranslationManager written;
    Files::File defs(base + "/lng/lng.def");
    ASSERT_TRUE(defs.open(false));
    ASSERT_TRUE(written.readDefinitions(defs));
    Translation::TranslationManager english;
    ASSERT_TRUE(english.startup(LNG_DIR, false));
    ASSERT_TRUE(english.setLanguage("en"));
    EXPECT_GE(written.definitions().size(), 40u); // the result codes and the caption
    EXPECT_TRUE(written.definitions().count("ResultCode.resUnsupportedDevice"));
    for (const auto& [id, definition] : written.definitions())
        EXPECT_TRUE(english.hasString(id)) << id;
}
