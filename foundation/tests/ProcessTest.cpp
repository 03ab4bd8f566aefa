// Utils::Process with real children: /bin/sh scripts that write much, write to both
// streams, exit with a code or by a signal; several threads starting children at once.
#include "foundation/src/Utils/Process.h"

#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using Utils::Process;

namespace {
// Takes what the queue holds at the moment of the call and waits for nothing more, so the tests
// call it after waitForExit() to get the whole output.
std::string take(Utils::ByteQueue& queue)
{
    std::string text(queue.size(), '\0');
    queue.read(text.data(), text.size());
    return text;
}

// Prepares a run of "/bin/sh -c text sh more..." without starting it. The shell takes the word
// after the text as $0, so the entries of more begin at $1 and "$@" is exactly more; without the
// extra "sh" the first entry would be lost to $0.
void script(Process& process, const std::string& text, const std::vector<std::string>& more = {})
{
    process.setProgram("/bin/sh");
    std::vector<std::string> arguments = { "-c", text, "sh" };
    arguments.insert(arguments.end(), more.begin(), more.end());
    process.setArguments(arguments);
}

// One row of the exit code table. The name becomes part of the test's name, so it has to be unique
// and made of letters, digits or underscores.
struct ExitCase {
    const char* name;
    const char* script;
    uint32_t exitCode;
};

// GoogleTest finds this overload by the argument's namespace and prints the row's name in place of
// the raw bytes of the struct.
void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }

// In the signal rows the shell kills itself, as $$ is its own process id. The expected code is 128
// plus the signal number, so KILL (9) gives 137 and TERM (15) gives 143.
const ExitCase ExitCases[] = {
    { "Success", "exit 0", 0 },
    { "Code", "exit 7", 7 },
    { "HighCode", "exit 255", 255 },
    // A child ended by a signal never reads as success.
    { "KilledBySignal", "kill -KILL $$", 128 + 9 },
    { "TerminatedBySignal", "kill -TERM $$", 128 + 15 },
    { "Aborted", "kill -ABRT $$", 128 + 6 },
};

class ProcessExitTest : public testing::TestWithParam<ExitCase> { };

// The descriptors of a process that a child would inherit (those without close-on-exec).
std::set<int> inheritableDescriptors(const std::string& process)
{
    std::set<int> result;
    // The folder holds one file per open descriptor, and the file's name is the descriptor's
    // number.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + process + "/fdinfo")) {
        std::ifstream info(entry.path());
        std::string key, flags;
        // Reads word by word until the "flags:" key; the word after it is the value. Other keys
        // and their values are passed over.
        while (info >> key) {
            if (key == "flags:") {
                info >> flags;
                break;
            }
        }
        // The value is octal, hence base 8, and the mask is the close-on-exec bit: 0100002 lacks
        // it and is inherited, 02100002 has it and is not. The flags stay empty when the
        // descriptor was closed between the listing and the opening of its file; such an entry is
        // skipped, as std::stoul would throw on it.
        if (!flags.empty() && (std::stoul(flags, nullptr, 8) & 02000000) == 0)
            result.insert(std::stoi(entry.path().filename().string()));
    }
    return result;
}
} // namespace

TEST_P(ProcessExitTest, KeepsExitCode)
{
    Process process;
    script(process, GetParam().script);
    ASSERT_TRUE(process.start());
    process.waitForExit();
    EXPECT_FALSE(process.isRunning());
    EXPECT_EQ(process.exitCode(), GetParam().exitCode);
    // The process id goes back to 0 once the child has ended, so a test that needs it later must
    // copy it while the child runs.
    EXPECT_EQ(process.processId(), 0u);
}

// Names the instances after their rows, such as KeepsExitCode/HighCode, where the default would be
// a bare index.
INSTANTIATE_TEST_SUITE_P(Cases, ProcessExitTest, testing::ValuesIn(ExitCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessTest, CommandLineQuotesOnlyBlanksAndTabs)
{
    Process process;
    process.setProgram("D:\\x.exe");
    process.setArguments({ "a b", "xy" });
    // The program is in quotes although it holds no blank; an argument gets them only for a blank
    // or a tab.
    EXPECT_EQ(process.commandLine(), "\"D:\\x.exe\" \"a b\" xy");
    process.setArguments({ "a\tb", "q\"uote", "" });
    process.addArgument("back\\slash");
    // A quote inside an argument is not escaped, and the empty argument shows only as two blanks
    // in a row. This text therefore cannot be split back into the arguments.
    EXPECT_EQ(process.commandLine(), "\"D:\\x.exe\" \"a\tb\" q\"uote  back\\slash");
}

TEST(ProcessTest, ArgumentsReachTheChildUnchanged)
{
    // Each argument arrives as it is: no command interpreter splits or expands it.
    const std::vector<std::string> arguments = { "a b", "$HOME", "q\"uote", "", "*", "; exit 9", "-n" };
    Process process;
    // The brackets make the empty argument visible as "[]". Each argument would show a different
    // kind of damage: "$HOME" and "*" would be expanded, "; exit 9" would change the exit code,
    // and "a b" would become two lines.
    script(process, "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done", arguments);
    ASSERT_TRUE(process.start());
    process.waitForExit();
    EXPECT_EQ(process.exitCode(), 0u);
    std::string expected;
    for (const std::string& argument : arguments)
        expected += "[" + argument + "]\n";
    EXPECT_EQ(take(process.output()), expected);
}

TEST(ProcessTest, ReadsLinesOfAPixmapHeader)
{
    Process process;
    // The first line ends in "\r\n" and the others in "\n"; both endings must be missing from the
    // lines read below.
    script(process, "printf 'P6\\r\\n320 240\\n255\\n'");
    ASSERT_TRUE(process.start());
    process.waitForExit();
    std::string line;
    ASSERT_TRUE(process.readOutputLine(line));
    EXPECT_EQ(line, "P6");
    ASSERT_TRUE(process.readOutputLine(line));
    EXPECT_EQ(line, "320 240");
    ASSERT_TRUE(process.readOutputLine(line));
    EXPECT_EQ(line, "255");
    // With the queue used up there is no line left, and the call answers false.
    EXPECT_FALSE(process.readOutputLine(line));
}

TEST(ProcessTest, CollectsTwentyMebibytesAndBothStreams)
{
    // Far more than any pipe holds, on both streams: the child would block for good if
    // either pipe were left undrained.
    Process process;
    // tr turns the zero bytes into a letter of its own for each stream, so bytes on the wrong
    // stream would show. The two pipelines run one after the other: the error stream carries its
    // 3000000 bytes only after the output pipe has let all of the first 20971520 through.
    script(process,
        "head -c 20971520 /dev/zero | tr '\\0' x; head -c 3000000 /dev/zero | tr '\\0' y >&2; "
        "echo tail; echo err-tail >&2; exit 3");
    ASSERT_TRUE(process.start());
    process.waitForExit();
    EXPECT_EQ(process.exitCode(), 3u);
    const std::string output = take(process.output());
    const std::string errors = take(process.errors());
    // The last line adds 5 bytes ("tail\n") here and 9 ("err-tail\n") below. The sizes are
    // asserted first because substr throws when its start lies past the end.
    ASSERT_EQ(output.size(), 20971520u + 5);
    EXPECT_EQ(output.find_first_not_of('x'), 20971520u);
    EXPECT_EQ(output.substr(20971520), "tail\n");
    ASSERT_EQ(errors.size(), 3000000u + 9);
    EXPECT_EQ(errors.substr(3000000), "err-tail\n");
}

TEST(ProcessTest, ReadOutputWhileRunningGetsEverything)
{
    Process process;
    // Without -v od would replace repeated lines with a single "*", and the size computed below
    // would no longer be certain.
    script(process, "head -c 5000000 /dev/urandom | od -An -tx1 -v");
    ASSERT_TRUE(process.start());
    std::string collected;
    char buffer[65536];
    // The second condition is needed for a child that has already ended: its last bytes may still
    // be in the queue, and stopping at the exit would lose them.
    while (process.isRunning() || !process.output().empty()) {
        const uint64_t got = process.readOutput(buffer, sizeof buffer);
        collected.append(buffer, got);
        // Waits only when nothing was there to read, so the loop neither spins nor pauses while
        // data flows. The answer of wait() is not needed, as the loop's condition looks at the
        // state again.
        if (got == 0)
            process.wait(1000);
    }
    EXPECT_EQ(process.exitCode(), 0u);
    // od writes 16 bytes per line as " xx" groups and a line end: 49 characters per line.
    EXPECT_EQ(collected.size(), 5000000u / 16 * 49);
}

TEST(ProcessTest, InputAndOutputAtOnce)
{
    // cat echoes while the parent is still writing: both pipes fill up at the same time.
    std::string input;
    // Builds a little over 4 MiB of numbered lines, so a lost, doubled or reordered part makes the
    // comparison fail.
    for (int i = 0; input.size() < (4u << 20); ++i)
        input += "line " + std::to_string(i) + "\n";
    Process process;
    process.setProgram("/bin/cat");
    ASSERT_TRUE(process.start());
    // This call can only finish if the child's output is drained meanwhile. Otherwise cat would
    // block on its full output pipe, stop reading, and leave the parent blocked on the full input
    // pipe.
    ASSERT_TRUE(process.writeInput(input));
    // cat ends at the end of its input, so without this call waitForExit() would never return.
    process.closeInput();
    process.waitForExit();
    EXPECT_EQ(process.exitCode(), 0u);
    EXPECT_EQ(take(process.output()), input);
    EXPECT_FALSE(process.writeInput("late"));
}

TEST(ProcessTest, WriteToAChildThatClosedItsInputFails)
{
    Process process;
    // The child closes its input first and then says so, which gives the parent a sure moment to
    // write. The endless cat keeps the child alive, so the write fails because of the closed pipe
    // and not because the child has exited.
    script(process, "exec 0<&-; echo closed; exec cat /dev/zero > /dev/null");
    ASSERT_TRUE(process.start());
    std::string line;
    // Asks again until a whole line is there. wait() answers true once the child has ended; if the
    // queue is empty then too, the line can no longer come, and the test fails instead of looping
    // for ever.
    while (!process.readOutputLine(line))
        ASSERT_FALSE(process.wait(1000) && process.output().empty());
    EXPECT_EQ(line, "closed");
    // The write must fail with EPIPE, not end the test program with SIGPIPE.
    EXPECT_FALSE(process.writeInput(std::string(100000, 'z')));
    // The child copies an endless file and would not stop by itself.
    process.terminate();
}

TEST(ProcessTest, WaitZeroPollsOnce)
{
    Process process;
    process.setProgram("/bin/cat");
    ASSERT_TRUE(process.start());
    // cat waits for input that is still open, so it is certain to be running here.
    EXPECT_FALSE(process.wait(0));
    EXPECT_TRUE(process.isRunning());
    process.closeInput();
    process.waitForExit();
    // A child that has already ended still counts as ended, so waiting again answers true at once.
    EXPECT_TRUE(process.wait(0));
    EXPECT_EQ(process.exitCode(), 0u);
}

TEST(ProcessTest, WaitWithTimeLimitAnswersFalseWhileRunning)
{
    Process process;
    process.setProgram("/bin/cat");
    ASSERT_TRUE(process.start());
    EXPECT_FALSE(process.wait(20));
    process.terminate();
    // terminate() has already seen the child's end, so a wait without any time is enough.
    EXPECT_TRUE(process.wait(0));
}

TEST(ProcessTest, StartWhileRunningLeavesTheChildAlone)
{
    Process process;
    // The line "first" proves that the script is running. exec then puts cat in the shell's place
    // under the same process id, so what is written later comes back.
    script(process, "echo first; exec cat");
    ASSERT_TRUE(process.start());
    const uint32_t pid = process.processId();
    std::string line;
    while (!process.readOutputLine(line))
        ASSERT_FALSE(process.wait(1000) && process.output().empty());
    EXPECT_EQ(line, "first");

    // Changing the program has no effect while a child runs: program() still answers the one that
    // was started.
    process.setProgram("/bin/false");
    EXPECT_EQ(process.program(), "/bin/sh");
    // A second start is refused, and the id and the pipes still belong to the first child, as the
    // echo below shows.
    EXPECT_FALSE(process.start());
    EXPECT_EQ(process.processId(), pid);
    ASSERT_TRUE(process.writeInput("echoed\n"));
    while (!process.readOutputLine(line))
        ASSERT_FALSE(process.wait(1000) && process.output().empty());
    EXPECT_EQ(line, "echoed");
    process.closeInput();
    process.waitForExit();
    EXPECT_EQ(process.exitCode(), 0u);
}

TEST(ProcessTest, TerminateKeepsItsExitCodeAndReaps)
{
    Process process;
    // The child's own child holds the pipes too; terminate ends both.
    script(process, "cat & wait");
    ASSERT_TRUE(process.start());
    // Copied before terminate(), because processId() no longer gives it after the child's end.
    const std::string pid = std::to_string(process.processId());
    process.terminate();
    EXPECT_FALSE(process.isRunning());
    EXPECT_EQ(process.exitCode(), Process::TerminatedExitCode);
    // A child that was killed but not waited for would keep its entry here as a zombie, so the
    // missing entry shows that terminate() also reaped it.
    EXPECT_FALSE(std::filesystem::exists("/proc/" + pid));
}

TEST(ProcessTest, DestructorEndsAndReapsTheChild)
{
    std::string pid;
    {
        Process process;
        process.setProgram("/bin/cat");
        ASSERT_TRUE(process.start());
        // Kept outside the inner block, since the Process object is gone when the id is needed.
        pid = std::to_string(process.processId());
        // Shows that the entry is there while the child lives; without this the check after the
        // block could pass for a wrong path.
        ASSERT_TRUE(std::filesystem::exists("/proc/" + pid));
    }
    // No zombie left: the entry is gone once the child was reaped.
    EXPECT_FALSE(std::filesystem::exists("/proc/" + pid));
}

TEST(ProcessTest, FailedStartsKeepTheErrorCode)
{
    // Must exist before the first start, so that it receives the warning.
    LogTest::LogCapture capture;
    Process process;
    process.setProgram("/nonexistent/program");
    process.setArguments({ "a b" });
    EXPECT_FALSE(process.start());
    // After a failed start exitCode() holds the system's error number; 2 is ENOENT, no such file
    // or directory.
    EXPECT_EQ(process.exitCode(), 2u);
    EXPECT_FALSE(process.isRunning());
    // Taken before the further failing starts below, so exactly one line is expected for one
    // failed start.
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("(warning)"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("[Utils::Process::start] this=[Process:"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(": Could not start \"/nonexistent/program\" \"a b\": "), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find(" (2)"), std::string::npos) << lines[0];

    // The program is never looked up in the search path.
    process.setProgram("sh");
    EXPECT_FALSE(process.start());
    EXPECT_EQ(process.exitCode(), 2u);

    process.setProgram("/bin/sh");
    process.setWorkingDirectory("/nonexistent/folder");
    // The program exists this time; the missing working directory alone makes the start fail, with
    // the same error number.
    EXPECT_FALSE(process.start());
    EXPECT_EQ(process.exitCode(), 2u);

    // Started by fork and exec instead: its failures count alike.
    process.setKilledWithStarter(true);
    EXPECT_FALSE(process.start());
    EXPECT_EQ(process.exitCode(), 2u);
    // Takes the bad folder away, so that the next failure can only come from the program.
    process.setWorkingDirectory("");
    process.setProgram("/nonexistent/program");
    EXPECT_FALSE(process.start());
    EXPECT_EQ(process.exitCode(), 2u);
    EXPECT_FALSE(process.isRunning());
}

TEST(ProcessTest, AChildKilledWithItsStarterGetsWhatASpawnedOneGets)
{
    Process process;
    process.setKilledWithStarter(true);
    process.setWorkingDirectory("/usr");
    process.setEnvironment({ "ONLY=1" });
    // The script shows each setting in turn: the folder, the environment, the arguments, the input
    // copied to the error stream, and the exit code. "$(id)" must arrive as plain text and not as
    // the output of a command.
    script(
        process, "pwd; env; printf '%s|' \"$@\"; read line; echo \"$line\" >&2; exit 3", { "a b", "$(id)" });
    ASSERT_TRUE(process.start());
    // The script stops at "read line" until this arrives, so it must be written before
    // waitForExit().
    ASSERT_TRUE(process.writeInput("in\n"));
    process.waitForExit();
    EXPECT_EQ(process.exitCode(), 3u);
    const std::string output = take(process.output());
    // rfind with start 0 looks at the beginning only, which makes it a test for a prefix.
    EXPECT_EQ(output.rfind("/usr\n", 0), 0u) << output;
    EXPECT_NE(output.find("ONLY=1\n"), std::string::npos) << output;
    // The given entries replace the caller's environment. The output is searched and not compared
    // as a whole because a shell may add variables of its own.
    EXPECT_EQ(output.find("HOME="), std::string::npos) << output;
    EXPECT_NE(output.find("a b|$(id)|"), std::string::npos) << output;
    EXPECT_EQ(take(process.errors()), "in\n");
}

TEST(ProcessTest, AChildKilledWithItsStarterEndsWhenThatThreadEnds)
{
    Process process;
    process.setKilledWithStarter(true);
    process.setProgram("/bin/sleep");
    process.setArguments({ "1000" });
    bool started = false;
    // The thread ends as soon as the child is started, and join() makes sure of that. It also
    // makes it correct to read started afterwards without a lock.
    std::thread([&] { started = process.start(); }).join();
    ASSERT_TRUE(started);
    const std::string pid = std::to_string(process.processId());
    // The system ends it, as it would when the whole program is killed; nobody here kills it.
    process.waitForExit();
    // sleep would run for 1000 seconds, so this code, 128 + 9 = 137, can only come from being
    // killed.
    EXPECT_EQ(process.exitCode(), 128u + SIGKILL);
    EXPECT_FALSE(std::filesystem::exists("/proc/" + pid));
}

TEST(ProcessTest, WorkingDirectoryIsTheChildsOnly)
{
    // The folder belongs to the whole process and thus to all its threads, so a start must not
    // change it in the parent.
    const std::string before = std::filesystem::current_path().string();
    Process process;
    script(process, "pwd");
    process.setWorkingDirectory("/usr");
    ASSERT_TRUE(process.start());
    process.waitForExit();
    EXPECT_EQ(take(process.output()), "/usr\n");
    EXPECT_EQ(std::filesystem::current_path().string(), before);
}

TEST(ProcessTest, EnvironmentIsExactlyTheGivenEntries)
{
    ::setenv("KN_PROCESS_TEST_LEAK", "1", 1);
    Process process;
    process.setProgram("/usr/bin/env");
    process.setEnvironment({ "LC_ALL=C", "PATH=/usr/bin:/bin" });
    ASSERT_TRUE(process.start());
    process.waitForExit();
    // env is started directly, with no shell that could add variables. The exact comparison then
    // shows that the variable set above did not get through and that the entries keep their order.
    EXPECT_EQ(take(process.output()), "LC_ALL=C\nPATH=/usr/bin:/bin\n");

    // Without entries the child keeps the caller's environment.
    Process inheriting;
    inheriting.setProgram("/usr/bin/env");
    ASSERT_TRUE(inheriting.start());
    inheriting.waitForExit();
    EXPECT_NE(take(inheriting.output()).find("KN_PROCESS_TEST_LEAK=1\n"), std::string::npos);
    ::unsetenv("KN_PROCESS_TEST_LEAK");
}

TEST(ProcessTest, RestartsWithNewArguments)
{
    Process process;
    script(process, "echo one");
    ASSERT_TRUE(process.start());
    process.waitForExit();
    EXPECT_EQ(take(process.output()), "one\n");
    // Replaces both the program and the arguments on the same object; nothing of the first run may
    // show in the second.
    script(process, "echo two >&2; exit 4");
    ASSERT_TRUE(process.start());
    process.waitForExit();
    EXPECT_EQ(process.exitCode(), 4u);
    std::string line;
    EXPECT_TRUE(process.readErrorLine(line));
    EXPECT_EQ(line, "two");
    // The second child wrote only to its error stream, so any byte here would be left over from
    // the first run.
    EXPECT_TRUE(process.output().empty());
}

TEST(ProcessTest, ManyThreadsStartChildrenAtOnce)
{
    // Children started at the same time from several threads each get only their own pipes:
    // a child holds no descriptor beyond its three standard ones but what the test program
    // itself lets every child inherit.
    const std::set<int> inherited = inheritableDescriptors("self");
    constexpr int Threads = 8;
    constexpr int Rounds = 10;
    std::mutex lock;
    std::vector<std::string> failures;
    // The threads only collect texts under the lock; the main thread checks them after the joins.
    const auto fail = [&](const std::string& what) {
        const std::lock_guard<std::mutex> guard(lock);
        failures.push_back(what);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        // t is captured by value because the loop goes on changing it. The rest is captured by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < Rounds; ++round) {
                // Unique for each start, as a round is below 100: thread 3 in round 7 gets "307".
                // A child that wrote into another one's pipe would thus be noticed.
                const std::string tag = std::to_string(t * 100 + round);
                Process process;
                // The first line is the tag. After it ls prints one descriptor number per line,
                // and $$ makes it the folder of the shell's process id.
                script(process, "echo \"$1\"; ls /proc/$$/fd", { tag });
                if (!process.start()) {
                    // After a failed start the exit code is the system's error number.
                    fail(tag + ": no start, error " + std::to_string(process.exitCode()));
                    continue;
                }
                process.waitForExit();
                std::string line;
                if (!process.readOutputLine(line) || line != tag || process.exitCode() != 0) {
                    fail(
                        tag + ": first line '" + line + "', exit code " + std::to_string(process.exitCode()));
                    continue;
                }
                while (process.readOutputLine(line)) {
                    const int descriptor = std::stoi(line);
                    // 3 is the folder that ls itself reads; the shell may keep one high one.
                    if (descriptor > 3 && descriptor < 10 && inherited.count(descriptor) == 0)
                        fail(tag + ": descriptor " + line + " inherited");
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Comparing with an empty list makes a failure print all the collected texts.
    EXPECT_EQ(failures, std::vector<std::string>());
}

TEST(ProcessTest, NoCommandInterpreterBetweenParentAndChild)
{
    // strace lists every program that runs: the test child, then the program it starts,
    // with its arguments exactly as given.
    Process probe;
    probe.setProgram("/usr/bin/strace");
    // Traces a harmless program first, to tell a system where strace is missing or not allowed to
    // trace from a real failure of the test.
    probe.setArguments({ "-qq", "-e", "trace=none", "/bin/true" });
    if (!probe.start()) {
        GTEST_SKIP() << "strace is not installed";
    }
    probe.waitForExit();
    if (probe.exitCode() != 0)
        GTEST_SKIP() << "strace cannot trace here (exit code " << probe.exitCode() << ")";

    const auto trace = std::filesystem::temp_directory_path()
        / ("execve-trace-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    Process process;
    // The leak checker cannot work under a tracer.
    process.setProgram("/usr/bin/env");
    // env sets the variable and then becomes strace. With -f the children are traced too, -s 200
    // keeps long strings from being cut, and -o sends the trace to a file, so the output checked
    // below is only that of echo.
    process.setArguments(
        { "ASAN_OPTIONS=detect_leaks=0", "/usr/bin/strace", "-f", "-qq", "-s", "200", "-e", "trace=execve",
            "-o", trace.string(), TEST_CHILD_PROGRAM, "spawn", "/bin/echo", "a b", "$(id)", "'q'" });
    ASSERT_TRUE(process.start());
    process.waitForExit();
    EXPECT_EQ(process.exitCode(), 0u);
    EXPECT_EQ(take(process.output()), "a b $(id) 'q'\n");

    std::ifstream in(trace);
    std::vector<std::string> programs;
    std::string line;
    while (std::getline(in, line)) {
        // With -f a line can begin with a process id, so the text is cut from the call itself.
        // Only calls that returned 0 count; a failed execve started no program.
        const auto call = line.find("execve(\"");
        if (call == std::string::npos || line.find("= 0") == std::string::npos)
            continue;
        programs.push_back(line.substr(call));
    }
    // Removed before the assertion below, which would leave the test and the file behind on
    // failure.
    std::filesystem::remove(trace);
    // One entry is the test child and one is echo; a shell between them would be a third.
    ASSERT_EQ(programs.size(), 2u);
    EXPECT_EQ(programs[0].rfind(std::string("execve(\"") + TEST_CHILD_PROGRAM + "\"", 0), 0u) << programs[0];
    // strace prints each argument in its own quotes, so this shows where one ends and the next
    // begins, which the joined output of echo cannot.
    EXPECT_EQ(programs[1].rfind("execve(\"/bin/echo\", [\"/bin/echo\", \"a b\", \"$(id)\", \"'q'\"]", 0), 0u)
        << programs[1];
}
