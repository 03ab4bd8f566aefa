// Single instance: names, first and later instances in this process and in other processes
// (the probe program), one wake-up for several signals, and starting when no marker can be
// made.
#include "foundation/src/Utils/SingleInstance.h"

#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/Process.h"
#include "foundation/tests/LogCapture.h"
#include "foundation/tests/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

namespace {

// Counts the calls of onSignal() that poll() leads to, so a test can tell one wake-up from
// several.
class CountingInstance : public Utils::SingleInstance {
public:
    using SingleInstance::SingleInstance;
    void onSignal() override { ++FSignals; }
    int FSignals = 0;
};

// Gives each test its own runtime folder, so instances of other tests and of the user's
// own programs stay apart.
class SingleInstanceTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Replacing the permissions drops all group and other bits, as a runtime folder is
        // expected to belong to its user alone.
        std::filesystem::permissions(
            FRuntime.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
            FOldRuntime = old;
        ::setenv("XDG_RUNTIME_DIR", FRuntime.path().c_str(), 1);
    }
    void TearDown() override
    {
        // An empty optional means the variable was not set, which differs from set but empty, so
        // it is unset again rather than given an empty value.
        if (FOldRuntime)
            ::setenv("XDG_RUNTIME_DIR", FOldRuntime->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

    // Runs the probe program; answers its exit code.
    static uint32_t runProbe(const std::string& mode, const std::string& id)
    {
        // A failed start answers 1000, which no exit code can be (the probe uses 2, 10, 11, 20 and
        // 21), so it cannot pass for a probe result. Waiting for the exit means any signal the
        // probe sent is already there when this returns.
        Utils::Process probe;
        probe.setProgram(SINGLE_INSTANCE_PROBE);
        probe.setArguments({ mode, id });
        if (!probe.start())
            return 1000;
        probe.waitForExit();
        return probe.exitCode();
    }

    // As a member it exists before SetUp() and is removed after TearDown(). Instances local to a
    // test body are gone by then, and each test gets a new fixture and so an empty folder.
    ScratchFolder FRuntime;
    std::optional<std::string> FOldRuntime;
};

} // namespace

// Of the whitespace only the blank survives; tab and line feed are dropped. Letters means ASCII
// letters: both bytes of the e-acute in the fifth row vanish, leaving "caf 9".
TEST(SingleInstanceNamesTest, IdsKeepLettersDigitsAndBlanks)
{
    struct Case {
        const char* id;
        const char* reduced;
    };
    const Case cases[] = {
        { "My App 1.0", "My App 10" },
        { "KN5-Recovery_v2", "KN5Recoveryv2" },
        { "!?./\\", "" },
        { "", "" },
        { "caf\xC3\xA9 9", "caf 9" },
        { "a\tb\nc", "abc" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utils::SingleInstance::reduceId(c.id), c.reduced) << c.id;
    }
}

TEST_F(SingleInstanceTest, NamesCarryThePrefixes)
{
    CountingInstance instance("My App 1.0");
    EXPECT_EQ(instance.markerName(), "QXSIM_My App 10");
    EXPECT_EQ(instance.signalName(), "QXSIE_My App 10");
    // Nothing of this id survives the reduction, so the names are the bare prefixes and still
    // usable as file names.
    CountingInstance bare("...");
    EXPECT_EQ(bare.markerName(), "QXSIM_");
    EXPECT_EQ(bare.signalName(), "QXSIE_");
    EXPECT_TRUE(std::filesystem::is_regular_file(FRuntime.path() / "QXSIM_My App 10"));
    EXPECT_TRUE(std::filesystem::is_fifo(FRuntime.path() / "QXSIE_My App 10"));
}

// Both objects are alive together and share both names, so the dumps differ only in the role. The
// class name shown is that of the derived class.
TEST_F(SingleInstanceTest, DumpShowsNamesAndRole)
{
    CountingInstance first("Dump");
    CountingInstance later("Dump");
    std::ostringstream out;
    Log::ObjectDumper dumper(out);
    dumper.dumpObject(first);
    dumper.dumpObject(later);
    EXPECT_EQ(out.str(),
        "[CountingInstance: MarkerName=QXSIM_Dump SignalName=QXSIE_Dump FirstInstance=1]"
        "[CountingInstance: MarkerName=QXSIM_Dump SignalName=QXSIE_Dump FirstInstance=0]");
}

// Two signals sent before a poll arrive as one onSignal() call, and that poll uses them up: the
// next one adds nothing.
TEST_F(SingleInstanceTest, LaterInstanceWakesTheFirstOnceForSeveralSignals)
{
    CountingInstance first("Program");
    ASSERT_TRUE(first.isFirstInstance());
    {
        CountingInstance later("Program");
        ASSERT_FALSE(later.isFirstInstance());
        later.signalFirstInstance();
        later.signalFirstInstance();
        // A later instance never hears signals, not even its own.
        later.poll();
        EXPECT_EQ(later.FSignals, 0);
    }
    first.poll();
    EXPECT_EQ(first.FSignals, 1);
    first.poll();
    EXPECT_EQ(first.FSignals, 1);

    // The first instance's own signal does nothing.
    first.signalFirstInstance();
    first.poll();
    EXPECT_EQ(first.FSignals, 1);
}

// Both "My App 1.0" and "My App 10" reduce to "My App 10", so they compete for one marker,
// although the ids differ.
TEST_F(SingleInstanceTest, IdsThatReduceAlikeMeetOthersDoNot)
{
    CountingInstance first("My App 1.0");
    CountingInstance sameReduced("My App 10");
    CountingInstance other("Other App");
    EXPECT_TRUE(first.isFirstInstance());
    EXPECT_FALSE(sameReduced.isFirstInstance());
    EXPECT_TRUE(other.isFirstInstance());
}

TEST_F(SingleInstanceTest, OtherProcessesSignalTheFirstInstance)
{
    {
        CountingInstance first("Two Processes");
        ASSERT_TRUE(first.isFirstInstance());
        // 20 means the probe found this process's instance and signalled it before ending.
        EXPECT_EQ(runProbe("probe", "Two Processes"), 20u);
        // The exclamation mark is reduced away, so this reaches the same instance. Its signal and
        // the previous one are both pending at the next poll and count once.
        EXPECT_EQ(runProbe("probe", "Two Processes!"), 20u);
        first.poll();
        EXPECT_EQ(first.FSignals, 1);
        first.poll();
        EXPECT_EQ(first.FSignals, 1);
        // Sent after the earlier signals were polled away, this one counts anew and takes the
        // total to 2.
        EXPECT_EQ(runProbe("probe", "Two Processes"), 20u);
        first.poll();
        EXPECT_EQ(first.FSignals, 2);
    }
    // With this process's instance gone the probe is the first.
    EXPECT_EQ(runProbe("probe", "Two Processes"), 10u);
}

TEST_F(SingleInstanceTest, AFirstInstanceThatEndsWithoutCleanUpLeavesNoMarkerBehind)
{
    // 11 means the probe was the first instance and left through _Exit, which runs no destructors.
    // The next instance must be first all the same.
    EXPECT_EQ(runProbe("vanish", "Crashing"), 11u);
    CountingInstance next("Crashing");
    EXPECT_TRUE(next.isFirstInstance());
    // Here the sender dies without clean-up as a later instance. Its signal must outlive it and
    // still reach the poll below.
    EXPECT_EQ(runProbe("vanish", "Crashing"), 21u);
    next.poll();
    EXPECT_EQ(next.FSignals, 1);
}

TEST_F(SingleInstanceTest, AMarkerThatCannotBeMadeLetsEveryInstanceStart)
{
    // Names longer than a file name may be.
    const std::string id(300, 'x');
    // Set up before the instances, because their messages are expected while they are constructed.
    LogTest::LogCapture capture;
    CountingInstance first(id);
    CountingInstance second(id);
    const auto messages = capture.messages();
    // Two messages for each instance; index 1 is the second message of the first one.
    ASSERT_EQ(messages.size(), 4u);
    // 36 is ENAMETOOLONG on Linux, the error named in the text; the reported code is that number
    // plus 0x20000000.
    EXPECT_EQ(messages[1],
        "Cannot create the instance marker: File name too long (" + std::to_string(0x20000000 + 36)
            + "); starting as the first instance");
    EXPECT_TRUE(first.isFirstInstance());
    EXPECT_TRUE(second.isFirstInstance());
    // With no marker both objects call themselves first, so a signal has nobody to reach and must
    // pass without effect.
    second.signalFirstInstance();
    second.poll();
    EXPECT_EQ(second.FSignals, 0);
}
