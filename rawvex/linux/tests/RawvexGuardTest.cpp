// The crash guard of rawvex around a converter of the tests' own making: exit statuses for the
// ways a converter ends, unchanged arguments and streams, signals forwarded, no orphan left, and
// the builds whose converter cannot be started.
#include "rawvex/linux/tests/ChildProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/prctl.h>
#include <vector>

using namespace RawvexTesting;

namespace {

// What the fake converter writes before it ends (FakeConverter.cpp).
constexpr char PartialOutputBytes[] = "\xFF\xD8\xFF\xE0partial\0picture\n";
const std::string PartialOutput(PartialOutputBytes, sizeof(PartialOutputBytes) - 1);

struct EndCase {
    const char* name;
    std::vector<std::string> args; // after the program name
    int status;                    // of rawvex
};

const EndCase EndCases[] = {
    { "SegmentationFault", { "crash", "segv" }, 1 },
    { "Abort", { "crash", "abrt" }, 1 },
    { "BusError", { "crash", "bus" }, 1 },
    { "KilledAsByTheOutOfMemoryKiller", { "crash", "kill" }, 1 },
    { "BrokenPipe", { "crash", "pipe" }, 0 }, // the reader went away: an end, not a crash
    { "ExitZero", { "exit", "0" }, 0 },
    { "ExitOne", { "exit", "1" }, 0 }, // dcraw's own error status
    { "ExitThree", { "exit", "3" }, 0 },
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

std::vector<std::string> withName(std::vector<std::string> args)
{
    args.insert(args.begin(), "rawvex");
    return args;
}

class RawvexEndTableTest : public testing::TestWithParam<EndCase> {};

TEST_P(RawvexEndTableTest, StatusSaysOnlyWhetherTheConverterCrashed)
{
    const EndCase& c = GetParam();
    ChildProcess rawvex(RAWVEX_WITH_FAKE, withName(c.args));
    ASSERT_TRUE(rawvex.started()) << rawvex.startError();
    const Outcome outcome = rawvex.finish();
    EXPECT_TRUE(exitedWith(outcome, c.status)) << describeStatus(outcome);
    // What the converter wrote before its end stays; rawvex adds nothing on either stream.
    EXPECT_EQ(outcome.Out, PartialOutput);
    EXPECT_EQ(outcome.Err, "");
}

INSTANTIATE_TEST_SUITE_P(Ends, RawvexEndTableTest, testing::ValuesIn(EndCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RawvexGuardTest, StatusSurvivesACallerThatIgnoresSigchld)
{
    // With SIGCHLD ignored the kernel would reap the converter itself and its status be lost.
    StartOptions options;
    options.Ignored = { SIGCHLD };
    const EndCase cases[] = { { "SegmentationFault", { "crash", "segv" }, 1 }, { "ExitThree", { "exit", "3" }, 0 } };
    for (const EndCase& c : cases) {
        ChildProcess rawvex(RAWVEX_WITH_FAKE, withName(c.args), options);
        ASSERT_TRUE(rawvex.started()) << rawvex.startError();
        const Outcome outcome = rawvex.finish();
        EXPECT_TRUE(exitedWith(outcome, c.status)) << c.name << ": " << describeStatus(outcome);
        EXPECT_EQ(outcome.Out, PartialOutput) << c.name;
        EXPECT_EQ(outcome.Err, "") << c.name;
    }
}

TEST(RawvexGuardTest, ClosedReaderEndsTheConverterBySigpipeAndCountsAsAnEnd)
{
    // Started with SIGPIPE ignored: the converter must still get the default action, so that it
    // dies by the signal instead of reporting a failed write on standard error.
    StartOptions options;
    options.CloseStdout = true;
    options.Ignored = { SIGPIPE };
    ChildProcess rawvex(RAWVEX_WITH_FAKE, { "rawvex", "flood" }, options);
    ASSERT_TRUE(rawvex.started()) << rawvex.startError();
    const Outcome outcome = rawvex.finish();
    EXPECT_TRUE(exitedWith(outcome, 0)) << describeStatus(outcome);
    EXPECT_EQ(outcome.Err, "");
}

TEST(RawvexGuardTest, PassesArgumentsAndStreamsUnchanged)
{
    const std::vector<std::string> argv = { "rawvex", "echo", "-c", "", "a b", "-p", "embed",
        "/photos/IMG 0001.CR2", "\xC3\xBC\xC3\xA9", "--" };
    StartOptions options;
    options.StdinPath = std::string(TEST_DATA_DIR) + "/gradient_16x16.jpg";
    ChildProcess rawvex(RAWVEX_WITH_FAKE, argv, options);
    ASSERT_TRUE(rawvex.started()) << rawvex.startError();
    const Outcome outcome = rawvex.finish();
    EXPECT_TRUE(exitedWith(outcome, 0)) << describeStatus(outcome);

    std::string expected;
    for (const std::string& argument : argv)
        expected.append(argument.c_str(), argument.size() + 1);
    ChildProcess cat("/bin/cat", { "cat" }, options);
    const Outcome input = cat.finish();
    ASSERT_TRUE(exitedWith(input, 0));
    ASSERT_GT(input.Out.size(), 100u);
    expected += input.Out;
    EXPECT_EQ(outcome.Out, expected);
    EXPECT_EQ(outcome.Err, "a line on standard error\n");
}

TEST(RawvexGuardTest, ConverterStartsWithDefaultSignalsNoCoreAndDiesWithRawvex)
{
    // What the caller left ignored or blocked does not reach the converter.
    StartOptions options;
    options.Ignored = { SIGPIPE, SIGHUP, SIGINT, SIGUSR1 };
    options.Blocked = { SIGTERM, SIGUSR2, SIGCHLD };
    ChildProcess rawvex(RAWVEX_WITH_FAKE, { "rawvex", "state" }, options);
    ASSERT_TRUE(rawvex.started()) << rawvex.startError();
    const Outcome outcome = rawvex.finish();
    EXPECT_TRUE(exitedWith(outcome, 0)) << describeStatus(outcome);
    EXPECT_EQ(outcome.Out, "ignored:\nblocked:\ncore: 0\ndeath signal: " + std::to_string(SIGKILL) + "\n");
    EXPECT_EQ(outcome.Err, "");
}

struct StartFailureCase {
    const char* name;
    const char* program;
    const char* converter;
    const char* reason;
};

class RawvexStartFailureTableTest : public testing::TestWithParam<StartFailureCase> {};

void PrintTo(const StartFailureCase& c, std::ostream* out) { *out << c.name; }

TEST_P(RawvexStartFailureTableTest, ConverterThatCannotStartIsAFailure)
{
    const StartFailureCase& c = GetParam();
    ChildProcess rawvex(c.program, { "rawvex", "-c", "-e", "-o", "2", "-p", "embed", "/photos/a.CR2" });
    ASSERT_TRUE(rawvex.started()) << rawvex.startError();
    const Outcome outcome = rawvex.finish();
    EXPECT_TRUE(exitedWith(outcome, 1)) << describeStatus(outcome);
    EXPECT_EQ(outcome.Out, "");
    EXPECT_EQ(outcome.Err, std::string("rawvex: cannot run ") + c.converter + ": " + c.reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(Converters, RawvexStartFailureTableTest,
    testing::Values(
        StartFailureCase { "Missing", RAWVEX_MISSING_CONVERTER, MISSING_CONVERTER, "No such file or directory" },
        StartFailureCase { "NotExecutable", RAWVEX_UNEXECUTABLE_CONVERTER, UNEXECUTABLE_CONVERTER,
            "Permission denied" }),
    [](const auto& info) { return std::string(info.param.name); });

// The converter's pid from its "ready <pid>" line; 0 when the line did not come.
pid_t readyConverter(ChildProcess& rawvex)
{
    const std::string line = rawvex.readLine();
    if (line.rfind("ready ", 0) != 0 || line.back() != '\n')
        return 0;
    return pid_t(std::stol(line.substr(6)));
}

class RawvexForwardTableTest : public testing::TestWithParam<int> {};

TEST_P(RawvexForwardTableTest, SignalToRawvexEndsTheConverterAndCountsAsACrash)
{
    const int signal = GetParam();
    ChildProcess rawvex(RAWVEX_WITH_FAKE, { "rawvex", "forever" });
    ASSERT_TRUE(rawvex.started()) << rawvex.startError();
    const pid_t converter = readyConverter(rawvex);
    ASSERT_GT(converter, 0);

    ASSERT_EQ(::kill(rawvex.pid(), signal), 0);
    const Outcome outcome = rawvex.finish();
    EXPECT_TRUE(exitedWith(outcome, 1)) << describeStatus(outcome);
    EXPECT_EQ(outcome.Out, "ready " + std::to_string(converter) + "\n");
    EXPECT_EQ(outcome.Err, "");
    // rawvex waited for it, so it is gone, not a zombie.
    EXPECT_EQ(::kill(converter, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

INSTANTIATE_TEST_SUITE_P(Signals, RawvexForwardTableTest, testing::Values(SIGTERM, SIGINT, SIGHUP),
    [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST(RawvexOrphanTest, KillingRawvexKillsTheConverter)
{
    // The converter's orphan comes to this process, which can then see how it ended.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    ChildProcess rawvex(RAWVEX_WITH_FAKE, { "rawvex", "forever" });
    ASSERT_TRUE(rawvex.started()) << rawvex.startError();
    const pid_t converter = readyConverter(rawvex);
    ASSERT_GT(converter, 0);
    const int converterPidfd = openPidfd(converter);
    ASSERT_GE(converterPidfd, 0) << std::strerror(errno);

    ASSERT_EQ(::kill(rawvex.pid(), SIGKILL), 0);
    int status = 0;
    ASSERT_TRUE(rawvex.waitExit(status));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    const bool ended = waitPidfd(converterPidfd, Clock::now() + DefaultBound);
    ::close(converterPidfd);
    if (!ended)
        ::kill(converter, SIGKILL);
    EXPECT_TRUE(ended) << "the converter outlived rawvex";
    int converterStatus = 0;
    pid_t reaped;
    while ((reaped = ::waitpid(converter, &converterStatus, 0)) < 0 && errno == EINTR) { }
    ASSERT_EQ(reaped, converter) << std::strerror(errno);
    EXPECT_TRUE(WIFSIGNALED(converterStatus) && WTERMSIG(converterStatus) == SIGKILL);
}

} // namespace
