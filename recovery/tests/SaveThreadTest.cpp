// KNApp::SaveThread: jobs saved in order with a started and a completed or failed event each,
// an existing target never touched and the run going on, the copy path's failures (as a table)
// keeping the work file, the self-pause after out of space and access denied, injected faults
// handled like real ones, and a thread blocked on a full event queue destroyed cleanly.
#include "recovery/src/KNApp/SaveThread.h"

#include "foundation/tests/LogCapture.h"
#include "foundation/tests/ScratchFolder.h"
#include "recovery/src/KNApp/SaveThreadEventFileSaveProgress.h"
#include "recovery/tests/SaveThreadTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace KNApp;
using namespace SaveTest;
namespace fs = std::filesystem;

namespace {

bool anyContains(const std::vector<std::string>& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

/// A work folder and a save folder below one scratch folder.
struct Folders {
    Folders()
    {
        fs::create_directory(Work);
        fs::create_directory(Save);
    }
    std::string work(const std::string& name, const std::string& bytes)
    {
        const std::string path = Work + "/" + name;
        writeFile(path, bytes);
        return path;
    }

    ScratchFolder Scratch;
    std::string Work = Scratch / "work";
    std::string Save = Scratch / "save";
};

} // namespace

TEST(SaveThreadTest, JobsAreSavedInOrderAndAnExistingTargetIsNeverTouched)
{
    Folders f;
    const std::string one = f.work("KN01", "first"), two = f.work("KN02", "second"), three = f.work("KN03", "third");
    writeFile(f.Save + "/b.jpg", "the user's own");
    SaveThread thread;
    ASSERT_TRUE(thread.start());
    thread.queueSave(one, f.Save + "/a.jpg");
    thread.queueSave(two, f.Save + "/b.jpg");
    thread.queueSave(three, f.Save + "/c.jpg");

    EXPECT_EQ(takeEvents(thread, 6),
        (std::vector<Seen> {
            started(one, f.Save + "/a.jpg"),
            completed(one, f.Save + "/a.jpg"),
            started(two, f.Save + "/b.jpg"),
            failed(two, f.Save + "/b.jpg", ErrorCodes::resAlreadyExists),
            started(three, f.Save + "/c.jpg"),
            completed(three, f.Save + "/c.jpg"),
        }));
    EXPECT_FALSE(thread.isPaused()) << "an existing target does not stop the run";
    EXPECT_EQ(readFile(f.Save + "/a.jpg"), "first");
    EXPECT_EQ(readFile(f.Save + "/b.jpg"), "the user's own");
    EXPECT_EQ(readFile(f.Save + "/c.jpg"), "third");
    EXPECT_FALSE(fs::exists(one));
    EXPECT_EQ(readFile(two), "second") << "a file that was not saved keeps its work file";
    EXPECT_FALSE(fs::exists(three));
    EXPECT_EQ(thread.popEvent(), nullptr);
}

TEST(SaveThreadTest, CopyPathFailuresKeepTheWorkFile)
{
    LogTest::LogCapture log;
    Folders f;
    fs::create_directory(f.Save + "/folder");
    writeFile(f.Save + "/taken", "the user's own");
    fs::create_symlink(f.Scratch / "planted", f.Save + "/link");
    fs::create_directory(f.Work + "/KNDIR");

    const struct {
        const char* name;
        std::string source;
        std::string target;
        ErrorCodes::EResult result;
        std::string line; // the start of the logged line; empty: none
    } cases[] = {
        { "target is a file", f.work("KN1", "x"), f.Save + "/taken", ErrorCodes::resAlreadyExists,
            "Destination file " + f.Save + "/taken exists" },
        { "target is a folder", f.work("KN2", "x"), f.Save + "/folder", ErrorCodes::resAlreadyExists,
            "Destination file " + f.Save + "/folder exists" },
        { "target is a link to nothing", f.work("KN3", "x"), f.Save + "/link", ErrorCodes::resAlreadyExists,
            "Destination file " + f.Save + "/link exists" },
        { "work file missing", f.Work + "/KN4", f.Save + "/four", ErrorCodes::resNotFound,
            "Source file " + f.Work + "/KN4 does not exist" },
        { "work file is a folder", f.Work + "/KNDIR", f.Save + "/five", ErrorCodes::resNotFound,
            "Source file " + f.Work + "/KNDIR does not exist" },
        { "target folder missing", f.work("KN6", "x"), f.Save + "/none/six", ErrorCodes::resAccessDenied,
            "Could not create file " + f.Save + "/none/six: 2" },
        { "target name leaves its folder", f.work("KN7", "x"), f.Save + "/..", ErrorCodes::resInvalidParameter,
            "Invalid target name in " + f.Save + "/.." },
        { "no name", f.work("KN8", "x"), f.Save + "/", ErrorCodes::resInvalidParameter, "Invalid target name" },
    };
    SaveThread thread;
    for (const auto& c : cases) {
        EXPECT_EQ(thread.doCopyAndDelete(c.source, c.target, false, false, false), c.result) << c.name;
        const std::vector<std::string> messages = log.messages();
        EXPECT_TRUE(anyContains(messages, c.line)) << c.name << ": " << ::testing::PrintToString(messages);
        if (fs::is_regular_file(c.source)) {
            EXPECT_EQ(readFile(c.source), "x") << c.name;
        }
    }
    EXPECT_EQ(readFile(f.Save + "/taken"), "the user's own");
    EXPECT_TRUE(fs::is_empty(f.Save + "/folder"));
    EXPECT_FALSE(fs::exists(f.Scratch / "planted")) << "a link at the target is never followed";
    EXPECT_FALSE(fs::exists(f.Scratch / "six"));

    // The copy path on its own: a copy with the ordinary mode under the umask (the work file
    // was private), and the work file gone.
    const std::string bytes = patternBytes(100000);
    const std::string source = f.work("KN9", bytes);
    EXPECT_EQ(thread.doCopyAndDelete(source, f.Save + "/nine", false, false, false), ErrorCodes::resOK);
    EXPECT_EQ(readFile(f.Save + "/nine"), bytes);
    // A file made by the standard library has the ordinary mode under the umask.
    std::ofstream(f.Scratch / "ordinary") << "x";
    EXPECT_EQ(fs::status(f.Save + "/nine").permissions(), fs::status(f.Scratch / "ordinary").permissions());
    EXPECT_FALSE(fs::exists(source));
    const std::string empty = f.work("KN10", "");
    EXPECT_EQ(thread.doCopyAndDelete(empty, f.Save + "/ten", false, false, false), ErrorCodes::resOK);
    EXPECT_TRUE(fs::exists(f.Save + "/ten"));
    EXPECT_EQ(fs::file_size(f.Save + "/ten"), 0u);
}

TEST(SaveThreadTest, InjectedFaultsAreLoggedAndHandledLikeRealOnes)
{
    LogTest::LogCapture log;
    Folders f;
    // Draws per job: out of space, access denied, another error, then none.
    ScriptedSaveThread thread({ 0, 1, 2 });
    ASSERT_TRUE(thread.start());
    const std::string bytes = patternBytes(5000);
    const std::string one = f.work("KN1", bytes), two = f.work("KN2", bytes), three = f.work("KN3", bytes),
                      four = f.work("KN4", bytes);
    const std::string a = f.Save + "/a", b = f.Save + "/b", c = f.Save + "/c", d = f.Save + "/d";
    thread.queueSave(one, a);
    thread.queueSave(two, b);
    thread.queueSave(three, c);
    thread.queueSave(four, d);

    // Out of space pauses the thread as a real one would: nothing further is taken.
    EXPECT_EQ(takeEvents(thread, 2), (std::vector<Seen> { started(one, a), failed(one, a, ErrorCodes::resOutOfSpace) }));
    EXPECT_TRUE(thread.isPaused());
    settle();
    EXPECT_EQ(thread.popEvent(), nullptr);
    EXPECT_TRUE(anyContains(log.messages(), "Faking out of space"));

    // So does access denied; the owner lifts the pause each time, as after the user's answer.
    thread.setPaused(false);
    EXPECT_EQ(takeEvents(thread, 2), (std::vector<Seen> { started(two, b), failed(two, b, ErrorCodes::resAccessDenied) }));
    EXPECT_TRUE(thread.isPaused());
    EXPECT_TRUE(anyContains(log.messages(), "Faking access denied"));

    // Another error fails the file only; the run goes on by itself.
    thread.setPaused(false);
    EXPECT_EQ(takeEvents(thread, 4),
        (std::vector<Seen> { started(three, c), failed(three, c, ErrorCodes::resNotImplemented), started(four, d),
            completed(four, d) }));
    EXPECT_FALSE(thread.isPaused());
    EXPECT_TRUE(anyContains(log.messages(), "Faking other error"));

    for (const std::string& work : { one, two, three })
        EXPECT_EQ(readFile(work), bytes) << work;
    for (const std::string& target : { a, b, c })
        EXPECT_FALSE(fs::exists(target)) << target;
    EXPECT_EQ(readFile(d), bytes);

    // Queued again, a failed file is saved.
    thread.queueSave(one, a);
    EXPECT_EQ(takeEvents(thread, 2), (std::vector<Seen> { started(one, a), completed(one, a) }));
    EXPECT_EQ(readFile(a), bytes);
}

TEST(SaveThreadTest, InjectedFaultsHitAboutOneFileInHundredEachWay)
{
    Folders f;
    SaveThread thread(true);
    ASSERT_TRUE(thread.start());
    constexpr int Files = 1500;
    for (int i = 0; i < Files; ++i)
        thread.queueSave(f.work("KN" + std::to_string(i), "x"), f.Save + "/" + std::to_string(i));
    std::map<ErrorCodes::EResult, int> failures;
    for (int done = 0; done < Files;) {
        const std::vector<Seen> seen = takeEvents(thread, 2);
        ASSERT_EQ(seen.size(), 2u);
        ++done;
        if (seen[1].type != steFileSaveFailed)
            continue;
        ++failures[seen[1].result];
        if (thread.isPaused())
            thread.setPaused(false);
    }
    EXPECT_EQ(failures.size(), 3u);
    for (const ErrorCodes::EResult result :
        { ErrorCodes::resOutOfSpace, ErrorCodes::resAccessDenied, ErrorCodes::resNotImplemented }) {
        EXPECT_GT(failures[result], 0) << int32_t(result);
        EXPECT_LT(failures[result], 50) << int32_t(result);
    }
}

TEST(SaveThreadTest, FaultInjectionIsOffUnlessAsked)
{
    Folders f;
    SaveThread thread;
    ASSERT_TRUE(thread.start());
    for (int i = 0; i < 200; ++i)
        thread.queueSave(f.work("KN" + std::to_string(i), "x"), f.Save + "/" + std::to_string(i));
    for (const Seen& seen : takeEvents(thread, 400))
        EXPECT_NE(seen.type, steFileSaveFailed) << seen;
}

TEST(SaveThreadTest, AThreadBlockedOnAFullQueueIsDestroyedCleanly)
{
    Folders f;
    auto thread = std::make_unique<SaveThread>();
    std::vector<std::string> works;
    for (int i = 0; i < 40; ++i)
        works.push_back(f.work("KN" + std::to_string(100 + i), "x"));
    for (int i = 0; i < 40; ++i)
        thread->queueSave(works[i], f.Save + "/" + std::to_string(i));
    ASSERT_TRUE(thread->start());
    // Two events a file: the queue of 32 is full after 16 files, and the 17th waits to report
    // its start.
    const auto saved = [&] { return std::count_if(works.begin(), works.end(), [](const std::string& w) { return !fs::exists(w); }); };
    while (saved() < 16)
        std::this_thread::yield();
    settle();
    EXPECT_EQ(saved(), 16);
    thread.reset();
    // It finished the file it had begun and took no other.
    EXPECT_EQ(saved(), 17);
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(readFile(f.Save + "/" + std::to_string(i)), "x") << i;
}

// A copy larger than a progress piece reports how far it got after each piece, rising to the
// whole size; a small one reports nothing between its start and its end.
TEST(SaveThreadTest, ALargeCopyReportsItsProgressPieceByPiece)
{
    Folders f;
    SaveThread thread;
    const uint64_t size = uint64_t(SaveThread::ProgressPiece) * 2 + 12345;
    const std::string bytes = patternBytes(size_t(size));
    const std::string source = f.work("KN1", bytes);
    ASSERT_EQ(thread.doCopyAndDelete(source, f.Save + "/large", false, false, false), ErrorCodes::resOK);
    std::vector<uint64_t> done;
    while (std::unique_ptr<SaveThreadEvent> event { thread.popEvent() }) {
        ASSERT_EQ(event->FType, steFileSaveProgress);
        const auto& progress = static_cast<const SaveThreadEventFileSaveProgress&>(*event);
        EXPECT_EQ(progress.FKey, source);
        EXPECT_EQ(progress.FTotal, size);
        done.push_back(progress.FDone);
    }
    const uint64_t piece = SaveThread::ProgressPiece;
    EXPECT_EQ(done, (std::vector<uint64_t> { piece, piece * 2, size }));
    EXPECT_EQ(readFile(f.Save + "/large"), bytes);

    const std::string small = f.work("KN2", patternBytes(1000));
    ASSERT_EQ(thread.doCopyAndDelete(small, f.Save + "/small", false, false, false), ErrorCodes::resOK);
    EXPECT_EQ(thread.popEvent(), nullptr);
}
