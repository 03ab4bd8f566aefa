// The recovery controller in tests: the built KN5.OEM and English translation (changed where
// a test needs it, in a base folder of its own), HOME and the XDG folders in a scratch folder,
// hooks that count, a log sink that keeps every line, and the fatal path that ends the
// process with a code of its own (tests that reach it run it in a child).
#pragma once

#include "application/src/OEM/File.h"
#include "application/src/OEM/Group.h"
#include "application/src/OEM/Variant.h"
#include "foundation/src/Files/File.h"
#include "foundation/src/Log/LogDispatcherMultiplex.h"
#include "foundation/tests/LogCapture.h"
#include "foundation/tests/ScratchFolder.h"
#include "gui/wxutils/tests/WXTesting.h"
#include "recovery/src/Korvane.h"
#include "recovery/src/KNApp/KNBaseController.h"
#include "foundation/tests/ScopedEnvironment.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace KNControllerTesting {

namespace fs = std::filesystem;

inline std::string programDir() { return fs::path(KN5_OEM_FILE).parent_path().string() + "/"; }

/// Exit code of a child whose controller reached the fatal path.
constexpr int FatalExitCode = 71;

using Environment = ScopedEnvironment;

class TestController : public KNApp::KNBaseController {
public:
    explicit TestController(const std::string& base, Devices::DeviceManager* manager = nullptr)
        : KNBaseController(Application::ControllerSetup { "KN5.OEM", base })
        , FManager(manager)
    {
        FMultiplexDispatcher->add(FLog);
        Application::programController = this;
        initialize();
    }
    ~TestController() override { Application::programController = nullptr; }

    std::unique_ptr<KN::Korvane> createEngine() override
    {
        return FManager ? std::make_unique<KN::Korvane>(FManager) : KNBaseController::createEngine();
    }
    [[noreturn]] void fatalError(const std::string& message, const std::string&, const Translation::VariableSet&) override
    {
        const std::string line = message + "\n";
        (void)!::write(STDERR_FILENO, line.data(), line.size());
        std::_Exit(FatalExitCode);
    }
    using KNBaseController::fatalError;

    void onEnabledCategoriesChanged() override { ++FCategoryChanges; }
    void onSaveDirChanged() override { ++FSaveDirChanges; }
    void onSelectedBrandChanged() override { ++FBrandChanges; }
    void onSelectedDeviceChanged() override { ++FDeviceChanges; }

    /// The message texts logged since the last call.
    std::vector<std::string> messages()
    {
        std::vector<std::string> result;
        for (const auto& line : FLog->take())
            result.push_back(line->messageText());
        return result;
    }

    using KNBaseController::setting;

    int FCategoryChanges = 0;
    int FSaveDirChanges = 0;
    int FBrandChanges = 0;
    int FDeviceChanges = 0;

private:
    Devices::DeviceManager* FManager; // not owned
    std::shared_ptr<LogTest::CaptureDispatcher> FLog = std::make_shared<LogTest::CaptureDispatcher>();
};

inline std::string madeFolder(const std::string& path)
{
    fs::create_directories(path);
    return path;
}

class ControllerTest : public WXTesting::WXTest {
protected:
    ScratchFolder FScratch;
    Environment FHome { "HOME", FScratch / "home" };
    Environment FConfig { "XDG_CONFIG_HOME", FScratch / "config" };
    Environment FData { "XDG_DATA_HOME", FScratch / "data" };
    Environment FRuntime { "XDG_RUNTIME_DIR", FScratch / "run" };
    Environment FTemp { "TMPDIR", madeFolder(FScratch / "tmp") };
    // Tests run through sudo would otherwise save for the user who started them.
    Environment FPkexecUser { "PKEXEC_UID", nullptr };
    Environment FSudoUser { "SUDO_UID", nullptr };

    void SetUp() override
    {
        WXTesting::WXTest::SetUp();
        fs::create_directories(FScratch / "run");
        // Private, or the single-instance check falls back to the folder all the user's programs share.
        fs::permissions(FScratch / "run", fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(FScratch / "home");
        fs::create_directories(FScratch / "tmp");
    }

    /// The program's OEM changed by the function, in a base folder that also has the
    /// translations; a new folder for every call.
    std::string changedBase(const std::function<void(OEM::Group&)>& change)
    {
        const std::string base = FScratch / ("base" + std::to_string(++FBases));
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

    /// Gives the base folder a translation of its own: the English source with every line
    /// whose ID is a key of the table replaced by "ID = text" (dropped when the text is
    /// empty), compiled by the product's compiler.
    void changeTranslation(const std::string& base, const std::map<std::string, std::string>& lines)
    {
        fs::remove(fs::path(base) / "lng");
        fs::create_directories(fs::path(base) / "lng");
        std::ifstream in(std::string(TEST_SOURCE_ROOT) + "/application/lng/en.txt");
        std::ostringstream edited;
        for (std::string line; std::getline(in, line);) {
            const std::string id = line.substr(0, line.find(" ="));
            const auto found = lines.find(id);
            if (found == lines.end())
                edited << line << "\n";
            else if (!found->second.empty())
                edited << id << " = " << found->second << "\n";
        }
        const std::string source = base + "en.txt";
        std::ofstream(source) << edited.str();
        fs::copy_file(fs::path(programDir()) / "lng/functions.lua", fs::path(base) / "lng/functions.lua");
        std::vector<std::string> arguments { LNG_COMPILE_PROGRAM, source, base + "lng" };
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_t child = -1;
        ASSERT_EQ(::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    /// Builds a controller in a child process; answers its exit code (-1 when it did not
    /// exit) and what it wrote on standard error.
    int inChild(const std::string& base, std::string& errorText)
    {
        int ends[2];
        if (::pipe(ends) != 0)
            return -1;
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(ends[1], STDERR_FILENO);
            ::close(ends[0]);
            {
                TestController controller(base);
            }
            std::_Exit(0);
        }
        ::close(ends[1]);
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
            if (got > 0)
                errorText.append(buffer, size_t(got));
            else if (got == 0 || errno != EINTR)
                break;
        }
        ::close(ends[0]);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    int FBases = 0;
};

inline void replaceValue(OEM::Group& root, const std::string& group, const std::string& name, const OEM::Variant& value)
{
    if (!root.hasGroup(group)) {
        const size_t slash = group.rfind('/');
        OEM::Group& parent = slash == std::string::npos ? root : root.group(group.substr(0, slash));
        parent.addGroup(slash == std::string::npos ? group : group.substr(slash + 1));
    }
    root.group(group).removeValue(name);
    root.group(group).addValue(name, value);
}

} // namespace KNControllerTesting
