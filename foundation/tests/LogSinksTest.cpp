// Log sinks: the multiplexer and the hold sink with their level tests, the hold sink's bounds
// and its hand-over to a log file (one write, one sync, nothing lost while lines arrive), the
// log file (new log per run, folders, refusal of anything but a regular file, lines kept and
// written in few writes, its bound, its lines written out at a fatal signal), the debugger
// output, the root and its swap, and many threads logging through one multiplexer.
#include "foundation/linux/tests/IOCounter.h"
#include "foundation/src/Log/LogDispatcherDebugString.h"
#include "foundation/src/Log/LogDispatcherFile.h"
#include "foundation/src/Log/LogDispatcherHold.h"
#include "foundation/src/Log/LogDispatcherMultiplex.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/RootDispatcher.h"
#include "foundation/tests/LogCapture.h"
#include "foundation/tests/ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Keeps the message and level of every line it gets.
class RecordingDispatcher : public Log::LogDispatcher {
public:
    void dispatch(const Log::Loggable& line) override
    {
        FLines.push_back(std::to_string(line.level()) + " " + line.messageText());
    }
    void flush() override { ++FFlushes; }

    std::vector<std::string> FLines;
    int FFlushes = 0;
};

// A line with a fixed message and no object, as a log site would build it.
class Line : public Log::ObjectLogLine {
public:
    Line(int32_t level, const std::string& message)
        : ObjectLogLine("Sink::test", "LogSinksTest.cpp", 12, level)
    {
        setGlobalObject() << message;
    }
    ~Line() override = default;
};

// Builds a record that is never dispatched (the global minimum keeps it from the root).
void send(Log::LogDispatcher& sink, int32_t level, const std::string& message)
{
    LogTest::LogCapture quiet;
    sink.dispatch(Line(level, message));
}

std::string contentsOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> linesOf(const std::string& path)
{
    std::vector<std::string> lines;
    std::istringstream in(contentsOf(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The file line of `line` as maskedLine shows it, for comparing file contents.
std::string maskedFileLine(const std::string& text)
{
    std::string masked = text;
    masked.replace(0, 12, "00:00:00.000");
    const auto thread = masked.find("(T:");
    const auto end = masked.find(") ", thread);
    masked.replace(thread + 3, end - thread - 3, "0");
    return masked;
}

TEST(LogSinksTest, MultiplexerKeepsEachChildOnceAndTestsTheirLevels)
{
    auto multiplex = std::make_shared<Log::LogDispatcherMultiplex>();
    auto all = std::make_shared<RecordingDispatcher>();
    auto warnings = std::make_shared<RecordingDispatcher>();
    warnings->setMinimumLevel(Log::lvWarning);
    multiplex->add(all);
    multiplex->add(all);
    multiplex->add(warnings);
    multiplex->remove(std::make_shared<RecordingDispatcher>()); // not there: no change
    EXPECT_EQ(multiplex->childCount(), 2u);

    send(*multiplex, Log::lvDebug, "d");
    send(*multiplex, Log::lvWarning, "w");
    multiplex->flush();
    EXPECT_EQ(all->FLines, (std::vector<std::string> { "1 d", "3 w" }));
    EXPECT_EQ(warnings->FLines, (std::vector<std::string> { "3 w" }));
    EXPECT_EQ(all->FFlushes, 1);

    multiplex->remove(all);
    send(*multiplex, Log::lvError, "e");
    EXPECT_EQ(all->FLines.size(), 2u);
    EXPECT_EQ(warnings->FLines, (std::vector<std::string> { "3 w", "4 e" }));
}

TEST(LogSinksTest, HoldReplaysByTheTargetsLevelAndKeepsItsLines)
{
    Log::LogDispatcherHold hold;
    hold.setMinimumLevel(Log::lvError); // the hold sink itself tests no level
    const char* const messages[] = { "t", "w1", "i", "e", "w2" };
    const int32_t levels[] = { Log::lvTrace, Log::lvWarning, Log::lvInfo, Log::lvError, Log::lvWarning };
    for (int i = 0; i < 5; ++i)
        send(hold, levels[i], messages[i]);
    EXPECT_EQ(hold.heldCount(), 5u);

    auto target = std::make_shared<RecordingDispatcher>();
    target->setMinimumLevel(Log::lvWarning);
    hold.replayTo(target);
    EXPECT_EQ(target->FLines, (std::vector<std::string> { "3 w1", "4 e", "3 w2" }));
    EXPECT_EQ(hold.heldCount(), 5u);

    auto everything = std::make_shared<RecordingDispatcher>();
    hold.replayTo(everything);
    EXPECT_EQ(everything->FLines.size(), 5u);
}

// Past either bound the oldest lines go; a replay leads with their count (a warning, so that a
// log of warnings shows it too) and then the newest lines in their order.
TEST(LogSinksTest, HoldKeepsTheNewestLinesWithinItsBoundsAndCountsTheRest)
{
    // What a line of n message bytes costs the hold: texts and a fixed share for the copy.
    const size_t object = std::string("this=[Global:]").size();
    const struct {
        const char* name;
        size_t maxLines, maxBytes;
        int lines;
        size_t length;
        size_t held;
    } cases[] = {
        { "within both bounds", 10, 1 << 20, 4, 10, 4 },
        { "past the line bound", 4, 1 << 20, 10, 10, 4 },
        { "past the byte bound", 100, 3 * (1000 + object + 128) + 10, 10, 1000, 3 },
        { "one line larger than the byte bound stays", 100, 100, 1, 10000, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Log::LogDispatcherHold hold(c.maxLines, c.maxBytes);
        for (int i = 0; i < c.lines; ++i)
            send(hold, Log::lvDebug, std::to_string(i) + std::string(c.length - std::to_string(i).size(), '.'));
        const size_t dropped = size_t(c.lines) - c.held;
        EXPECT_EQ(hold.heldCount(), c.held);
        EXPECT_EQ(hold.droppedCount(), dropped);
        if (c.held > 1)
            EXPECT_LE(hold.heldBytes(), c.maxBytes);

        for (const int32_t level : { int32_t(Log::lvTrace), int32_t(Log::lvWarning) }) {
            auto target = std::make_shared<RecordingDispatcher>();
            target->setMinimumLevel(level);
            hold.replayTo(target);
            std::vector<std::string> expected;
            if (dropped > 0)
                expected.push_back("3 " + std::to_string(dropped) + " earlier start-up lines were not kept");
            for (int i = int(dropped); level == Log::lvTrace && i < c.lines; ++i)
                expected.push_back("1 " + std::to_string(i) + std::string(c.length - std::to_string(i).size(), '.'));
            EXPECT_EQ(target->FLines, expected) << "replayed at level " << level;
        }
    }
}

// Held lines go to a log file in one write and one sync, however many they are; the hold is
// empty afterwards and keeps what comes next.
TEST(LogSinksTest, HoldMovedToAFileIsOneWriteAndOneSync)
{
    const ScratchFolder folder;
    const std::string path = folder / "held.log";
    Log::LogDispatcherHold hold;
    constexpr int Lines = 3000;
    for (int i = 0; i < Lines; ++i)
        send(hold, Log::lvDebug, "held " + std::to_string(i));
    ASSERT_EQ(hold.heldCount(), size_t(Lines));
    Log::LogDispatcherFile file(path);

    const uint64_t writes = IOCounter::threadWrites();
    const uint64_t syncs = IOCounter::dataSyncs();
    hold.moveTo(file);
    EXPECT_EQ(IOCounter::threadWrites() - writes, 1u);
    EXPECT_EQ(IOCounter::dataSyncs() - syncs, 1u);
    EXPECT_EQ(hold.heldCount(), 0u);

    const std::vector<std::string> lines = linesOf(path);
    ASSERT_EQ(lines.size(), size_t(Lines));
    for (int i = 0; i < Lines; i += 999)
        EXPECT_NE(lines[size_t(i)].find(": held " + std::to_string(i)), std::string::npos) << lines[size_t(i)];

    // Nothing held: nothing written, nothing synced.
    hold.moveTo(file);
    EXPECT_EQ(IOCounter::threadWrites() - writes, 1u);
    EXPECT_EQ(IOCounter::dataSyncs() - syncs, 1u);
}

// The hand-over a program makes when its log file opens: held lines first, then the lines that
// came meanwhile, each once and in order, while another thread goes on logging.
TEST(LogSinksTest, HoldHandedOverToAFileWhileLinesArriveLosesNone)
{
    const ScratchFolder folder;
    const std::string path = folder / "handover.log";
    auto multiplex = std::make_shared<Log::LogDispatcherMultiplex>();
    auto hold = std::make_shared<Log::LogDispatcherHold>(1 << 20, 1 << 30);
    multiplex->add(hold);
    const std::shared_ptr<Log::LogDispatcher> saved = Log::rootDispatcher();
    Log::setRootDispatcher(multiplex);

    std::atomic<int> logged { 0 };
    std::atomic<bool> stop { false };
    std::thread writer([&] {
        for (int i = 0; !stop.load() || i < 2000; ++i) {
            LOG_DEBUG_GLOBAL() << "line " + std::to_string(i);
            logged.store(i + 1);
        }
    });
    while (logged.load() < 1000)
        std::this_thread::yield();
    auto file = std::make_shared<Log::LogDispatcherFile>(path);
    file->setFlushEachLine(false);
    hold->moveTo(*file);
    multiplex->replace(hold, file, [&] { hold->moveTo(*file); });
    EXPECT_EQ(multiplex->childCount(), 1u);
    const int before = logged.load();
    while (logged.load() < before + 1000)
        std::this_thread::yield();
    stop = true;
    writer.join();
    Log::setRootDispatcher(saved);
    file->flush();

    EXPECT_EQ(hold->heldCount(), 0u) << "the hold got nothing after it left";
    const std::vector<std::string> lines = linesOf(path);
    ASSERT_EQ(lines.size(), size_t(logged.load()));
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto at = lines[i].find(": line ");
        ASSERT_NE(at, std::string::npos) << lines[i];
        ASSERT_EQ(lines[i].substr(at + 7), std::to_string(i)) << "each line once and in order";
    }
}

TEST(LogSinksTest, CopyOutlivesTheLine)
{
    std::unique_ptr<Log::LoggableCopy> copy;
    {
        LogTest::LogCapture quiet;
        Line line(Log::lvWarning, "held [text]");
        copy = std::make_unique<Log::LoggableCopy>(line);
        EXPECT_EQ(copy->time(), line.time());
        EXPECT_EQ(copy->threadId(), line.threadId());
        EXPECT_EQ(copy->formatLine(true), line.formatLine(true));
    }
    EXPECT_EQ(copy->messageText(), "held \\[text\\]");
    EXPECT_EQ(copy->objectText(), "this=[Global:]");
    EXPECT_STREQ(copy->function(), "Sink::test");
    EXPECT_STREQ(copy->file(), "LogSinksTest.cpp");
    EXPECT_EQ(copy->line(), 12);
    EXPECT_EQ(copy->level(), Log::lvWarning);
}

TEST(LogSinksTest, FileStartsANewLogInFoldersItCreates)
{
    const ScratchFolder folder;
    const std::string path = folder / "a/b/debug.log";
    {
        Log::LogDispatcherFile sink(path);
        ASSERT_TRUE(sink.hasFile());
        send(sink, Log::lvInfo, "first");
    }
    {
        // each run starts a new log
        Log::LogDispatcherFile sink(path);
        EXPECT_EQ(sink.fileName(), path);
        send(sink, Log::lvTrace, "second [x]");
        // read while the sink is open: a flush writes what it keeps
        sink.flush();
        EXPECT_EQ(linesOf(path).size(), 1u);
        send(sink, Log::lvError, "third");
    }
    const std::vector<std::string> lines = linesOf(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(maskedFileLine(lines[0]),
        "00:00:00.000 (trace) (T:0) LogSinksTest.cpp:12 [Sink::test] this=[Global:]: second \\[x\\]");
    EXPECT_EQ(maskedFileLine(lines[1]),
        "00:00:00.000 (error) (T:0) LogSinksTest.cpp:12 [Sink::test] this=[Global:]: third");
    EXPECT_EQ(contentsOf(path).back(), '\n');
}

// A second start of a program while the first still writes the log: the first one's lines
// stay, both go on at the end; once no one writes it, the next start begins anew.
TEST(LogSinksTest, FileStillWrittenByAnotherSinkIsContinued)
{
    const ScratchFolder folder;
    const std::string path = folder / "debug.log";
    {
        Log::LogDispatcherFile first(path);
        send(first, Log::lvInfo, "first start");
        first.flush();
        Log::LogDispatcherFile second(path);
        ASSERT_TRUE(second.hasFile());
        send(second, Log::lvInfo, "second start");
        second.flush();
        send(first, Log::lvInfo, "first goes on");
        first.flush();
        Log::LogDispatcherFile moved(folder / "other.log");
        send(moved, Log::lvInfo, "other");
        moved.setFile(path);
        send(moved, Log::lvInfo, "moved here");
        moved.flush();
        const std::vector<std::string> lines = linesOf(path);
        ASSERT_EQ(lines.size(), 4u) << contentsOf(path);
        EXPECT_NE(lines[0].find(": first start"), std::string::npos) << lines[0];
        EXPECT_NE(lines[1].find(": second start"), std::string::npos) << lines[1];
        EXPECT_NE(lines[2].find(": first goes on"), std::string::npos) << lines[2];
        EXPECT_NE(lines[3].find(": moved here"), std::string::npos) << lines[3];
    }
    Log::LogDispatcherFile later(path);
    send(later, Log::lvInfo, "later start");
    later.flush();
    const std::vector<std::string> lines = linesOf(path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(": later start"), std::string::npos) << lines[0];
}

TEST(LogSinksTest, SetFileKeepsTheCurrentLogAndTruncatesAnother)
{
    const ScratchFolder folder;
    const std::string first = folder / "first.log";
    const std::string second = folder / "sub/second.log";
    fs::create_directories(folder.path() / "sub");
    std::ofstream(second) << "old contents\n";

    Log::LogDispatcherFile sink(first);
    sink.setFlushEachLine(false);
    send(sink, Log::lvInfo, "one");
    sink.setFlushEachLine(true); // flushes what was written
    EXPECT_EQ(linesOf(first).size(), 1u);
    sink.setFile(first);
    send(sink, Log::lvInfo, "two");
    EXPECT_EQ(linesOf(first).size(), 2u);

    sink.setFile(second);
    EXPECT_EQ(sink.fileName(), second);
    EXPECT_EQ(contentsOf(second), "");
    send(sink, Log::lvInfo, "three");
    EXPECT_EQ(linesOf(second).size(), 1u);
    EXPECT_EQ(linesOf(first).size(), 2u);
}

// A scan logs hundreds of thousands of lines: they reach the file in few writes and fewer
// syncs; an error line is on the storage at once, with every line before it.
TEST(LogSinksTest, FileKeepsLinesAndWritesThemAtAnError)
{
    const ScratchFolder folder;
    const std::string path = folder / "kept.log";
    Log::LogDispatcherFile sink(path);
    sink.setSyncDelay(std::chrono::hours(1)); // nothing from the syncing thread during the test
    constexpr int Lines = 3000;
    const uint64_t syncs = IOCounter::dataSyncs();
    for (int i = 0; i < Lines; ++i)
        send(sink, Log::lvDebug, "line " + std::to_string(i) + std::string(80, '.'));
    // A full buffer is written (about 500 KB in 64 KB writes), and nothing is synced.
    const Log::LogDispatcherFile::Activity before = sink.activity();
    EXPECT_LE(before.writes, uint64_t(Lines) * 200 / Log::LogDispatcherFile::BufferSize);
    EXPECT_EQ(before.syncs, 0u);
    EXPECT_EQ(IOCounter::dataSyncs() - syncs, 0u);

    send(sink, Log::lvError, "failed");
    const Log::LogDispatcherFile::Activity after = sink.activity();
    // The kept lines and the error in one write or two (a full buffer first), and one sync.
    EXPECT_LE(after.writes - before.writes, 2u);
    EXPECT_EQ(after.syncs, 1u);
    EXPECT_EQ(IOCounter::dataSyncs() - syncs, 1u);
    const std::vector<std::string> lines = linesOf(path);
    ASSERT_EQ(lines.size(), size_t(Lines + 1));
    EXPECT_NE(lines[Lines - 1].find(": line " + std::to_string(Lines - 1) + "."), std::string::npos);
    EXPECT_NE(lines[Lines].find("(error)"), std::string::npos) << lines[Lines];
}

// Past its bound the log goes on in a new file and keeps the full one beside it as NAME.1,
// replacing the one kept before (a link of that name is replaced, not followed); both files
// say so, and the newest lines are always in the file of the configured name.
TEST(LogSinksTest, FileStaysWithinItsBound)
{
    const ScratchFolder folder;
    const std::string path = folder / "bounded.log";
    const std::string kept = path + ".1";
    const std::string precious = folder / "precious.txt";
    std::ofstream(precious) << "keep me\n";
    fs::create_symlink(precious, kept);
    constexpr uint64_t Limit = 3 * Log::LogDispatcherFile::BufferSize;
    constexpr int Lines = 8000; // about 10 buffers of lines
    {
        Log::LogDispatcherFile sink(path);
        sink.setSizeLimit(Limit);
        for (int i = 0; i < Lines; ++i)
            send(sink, Log::lvDebug, "line " + std::to_string(i) + std::string(60, '.'));
        EXPECT_GE(sink.activity().renewals, 2u);
    }
    EXPECT_EQ(contentsOf(precious), "keep me\n");
    ASSERT_FALSE(fs::is_symlink(kept));
    for (const std::string& file : { path, kept })
        EXPECT_LE(fs::file_size(file), Limit) << file;
    const std::vector<std::string> old = linesOf(kept);
    const std::vector<std::string> current = linesOf(path);
    ASSERT_GE(old.size(), 2u);
    ASSERT_GE(current.size(), 2u);
    EXPECT_NE(old.back().find("The log file has reached 192 KB; the log goes on in a new " + path), std::string::npos)
        << old.back();
    EXPECT_NE(current.front().find("The log goes on from " + kept), std::string::npos) << current.front();
    EXPECT_NE(current.back().find(": line " + std::to_string(Lines - 1) + "."), std::string::npos) << current.back();
    // The two files hold the newest lines without a gap.
    const auto numberOf = [](const std::string& line) {
        const auto at = line.find(": line ");
        return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 7);
    };
    EXPECT_EQ(numberOf(old[old.size() - 2]) + 1, numberOf(current[1]));
}

// Lines kept in memory when the program dies of a fatal signal are in the file: the crash
// loses nothing that was logged before it. The child fails (exit 0) when the lines reached
// the file before the signal, which would mean that nothing was kept.
TEST(LogSinksTest, FileLinesReachTheFileAtAFatalSignal)
{
    struct Case {
        int signal;
        const char* name;
    };
    for (const Case c : { Case { SIGSEGV, "SIGSEGV" }, Case { SIGABRT, "SIGABRT" }, Case { SIGBUS, "SIGBUS" } }) {
        const ScratchFolder folder;
        const std::string path = folder / "crash.log";
        EXPECT_EXIT(
            {
                Log::LogDispatcherFile sink(path);
                sink.setSyncDelay(std::chrono::hours(1));
                for (int i = 0; i < 50; ++i)
                    send(sink, Log::lvDebug, "before the crash " + std::to_string(i));
                if (linesOf(path).size() == 50)
                    std::_Exit(0);
                std::raise(c.signal);
                std::_Exit(0);
            },
            // A wait status of 0 is an exit with 0 and nothing else.
            [](int status) { return status != 0; }, "")
            << c.name;
        const std::vector<std::string> lines = linesOf(path);
        ASSERT_EQ(lines.size(), 50u) << c.name;
        EXPECT_NE(lines.back().find(": before the crash 49"), std::string::npos) << lines.back();
    }
}

TEST(LogSinksTest, FileRefusesAnythingButARegularFile)
{
    const ScratchFolder folder;
    const std::string target = folder / "precious.txt";
    std::ofstream(target) << "keep me\n";
    const std::string link = folder / "link.log";
    fs::create_symlink(target, link);
    const std::string directory = folder / "folder.log";
    fs::create_directory(directory);

    for (const std::string& path : { link, directory, std::string("/dev/null") }) {
        LogTest::LogCapture capture;
        Log::LogDispatcherFile sink(path);
        EXPECT_FALSE(sink.hasFile()) << path;
        send(sink, Log::lvError, "dropped");
        sink.flush();
        const std::vector<std::string> lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u) << path;
        EXPECT_EQ(
            lines[0].rfind("00:00:00.000 (error) (T:0) LogDispatcherFile.cpp:L "
                           "[Log::LogDispatcherFile::LogDispatcherFile] this=[LogDispatcherFile: FileName=",
                0),
            0u)
            << lines[0];
        EXPECT_NE(lines[0].find(": Could not create log file " + path + ": "), std::string::npos) << lines[0];
    }
    {
        // moving an open log onto a folder drops the file and says so
        LogTest::LogCapture capture;
        Log::LogDispatcherFile sink(folder / "good.log");
        ASSERT_TRUE(sink.hasFile());
        sink.setFile(directory);
        EXPECT_FALSE(sink.hasFile());
        const std::vector<std::string> lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("[Log::LogDispatcherFile::setFile] this=[LogDispatcherFile: FileName="
                      + directory + " FlushEachLine=0]: Could not create log file " + directory + ": "),
            std::string::npos)
            << lines[0];
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(contentsOf(target), "keep me\n");
    EXPECT_TRUE(fs::is_directory(directory));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(LogSinksTest, DebuggerOutputIsOneLineWithoutTheObjectPart)
{
    Log::LogDispatcherDebugString sink;
    LogTest::LogCapture quiet;
    const Line line(Log::lvWarning, "to stderr");
    testing::internal::CaptureStderr();
    sink.dispatch(line);
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(written, line.formatLine(false) + "\n");
    EXPECT_EQ(written.find("this="), std::string::npos);
}

TEST(LogSinksTest, RootSwapReleasesThePreviousRoot)
{
    const std::shared_ptr<Log::LogDispatcher> saved = Log::rootDispatcher();
    ASSERT_NE(saved, nullptr);
    auto first = std::make_shared<RecordingDispatcher>();
    std::weak_ptr<RecordingDispatcher> watch = first;
    Log::setRootDispatcher(first);
    LOG_INFO_GLOBAL() << "one";
    auto second = std::make_shared<RecordingDispatcher>();
    Log::setRootDispatcher(second);
    EXPECT_EQ(first->FLines, (std::vector<std::string> { "2 one" }));
    first.reset();
    EXPECT_TRUE(watch.expired());
    LOG_INFO_GLOBAL() << "two";
    Log::setRootDispatcher(nullptr);
    LOG_INFO_GLOBAL() << "nowhere";
    Log::setRootDispatcher(saved);
    EXPECT_EQ(second->FLines, (std::vector<std::string> { "2 two" }));
}

// Log sites build no line that no attached sink keeps: the global minimum follows the lowest
// level that the root or a sink below it accepts, through every change of levels and children.
TEST(LogSinksTest, MinimumLevelFollowsTheAttachedSinks)
{
    const std::shared_ptr<Log::LogDispatcher> saved = Log::rootDispatcher();
    auto multiplex = std::make_shared<Log::LogDispatcherMultiplex>();
    auto info = std::make_shared<RecordingDispatcher>();
    info->setMinimumLevel(Log::lvInfo);
    auto errors = std::make_shared<RecordingDispatcher>();
    errors->setMinimumLevel(Log::lvError);
    auto detached = std::make_shared<RecordingDispatcher>();

    Log::setRootDispatcher(multiplex);
    EXPECT_GT(Log::minimumLevel, Log::lvError) << "no child keeps anything";
    multiplex->add(errors);
    EXPECT_EQ(Log::minimumLevel, Log::lvError);
    multiplex->add(info);
    EXPECT_EQ(Log::minimumLevel, Log::lvInfo);
    info->setMinimumLevel(Log::lvDebug);
    EXPECT_EQ(Log::minimumLevel, Log::lvDebug);
    multiplex->setMinimumLevel(Log::lvWarning);
    EXPECT_EQ(Log::minimumLevel, Log::lvWarning) << "the multiplexer's own minimum holds for all";
    multiplex->setMinimumLevel(0);
    detached->setMinimumLevel(0);
    EXPECT_EQ(Log::minimumLevel, Log::lvDebug) << "a sink outside the chain changes nothing";
    multiplex->remove(info);
    EXPECT_EQ(Log::minimumLevel, Log::lvError);

    int built = 0;
    LOG_WARNING_GLOBAL() << ++built;
    LOG_ERROR_GLOBAL() << ++built;
    EXPECT_EQ(built, 1) << "the warning was not even built";
    EXPECT_EQ(errors->FLines, (std::vector<std::string> { "4 1" }));

    Log::setRootDispatcher(nullptr);
    LOG_ERROR_GLOBAL() << ++built;
    EXPECT_EQ(built, 1) << "no root: nothing is built";
    Log::setRootDispatcher(saved);
    EXPECT_EQ(Log::minimumLevel, saved->acceptedLevel());
}

// A program that uses the libraries shows warnings and errors on standard error until it sets
// up sinks of its own; the debug lines below are not built.
TEST(LogSinksTest, FirstRootShowsWarningsAndAbove)
{
    const std::shared_ptr<Log::LogDispatcher> first = Log::rootDispatcher();
    ASSERT_NE(std::dynamic_pointer_cast<Log::LogDispatcherDebugString>(first), nullptr);
    EXPECT_EQ(first->minimumLevel(), Log::lvWarning);
    EXPECT_EQ(Log::minimumLevel, Log::lvWarning);
    int built = 0;
    testing::internal::CaptureStderr();
    LOG_DEBUG_GLOBAL() << "debug " << ++built;
    LOG_WARNING_GLOBAL() << "warning " << ++built;
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(built, 1);
    EXPECT_NE(written.find("(warning)"), std::string::npos) << written;
    EXPECT_NE(written.find(": warning 1\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("debug"), std::string::npos) << written;
}

TEST(LogSinksTest, ManyThreadsThroughOneMultiplexer)
{
    const ScratchFolder folder;
    const std::string path = folder / "threads.log";
    auto multiplex = std::make_shared<Log::LogDispatcherMultiplex>();
    auto hold = std::make_shared<Log::LogDispatcherHold>();
    auto file = std::make_shared<Log::LogDispatcherFile>(path);
    file->setFlushEachLine(false);
    multiplex->add(hold);
    multiplex->add(file);

    const std::shared_ptr<Log::LogDispatcher> saved = Log::rootDispatcher();
    Log::setRootDispatcher(multiplex);
    constexpr int Threads = 8;
    constexpr int LinesPerThread = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < LinesPerThread; ++i)
                LOG_DEBUG_GLOBAL() << Log::fieldName("Thread") << t << Log::fieldName("Line") << i
                                   << std::string(100, 'x');
        });
    // the other side of the lock order: replay while lines arrive
    auto replayed = std::make_shared<RecordingDispatcher>();
    hold->replayTo(replayed);
    for (auto& thread : threads)
        thread.join();
    Log::setRootDispatcher(saved);
    file->flush();

    EXPECT_EQ(hold->heldCount(), size_t(Threads * LinesPerThread));
    const std::vector<std::string> lines = linesOf(path);
    ASSERT_EQ(lines.size(), size_t(Threads * LinesPerThread));
    std::vector<int> perThread(Threads);
    for (const std::string& line : lines) {
        const auto at = line.find(": Thread=");
        ASSERT_NE(at, std::string::npos) << line;
        const int thread = std::stoi(line.substr(at + 9));
        ASSERT_TRUE(thread >= 0 && thread < Threads) << line;
        // lines come whole and in each thread's order
        EXPECT_EQ(line.substr(line.find(" Line=")),
            " Line=" + std::to_string(perThread[thread]++) + " " + std::string(100, 'x'));
    }
}

} // namespace
