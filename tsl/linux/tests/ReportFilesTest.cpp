// The report's files are written whole or not at all: a document replaces only a regular file,
// a picture never replaces anything, a writer killed at any moment leaves the old or the new
// document, and a folder the user may not write keeps its old document.
#include "tsl/src/ReportFiles.h"

#include "foundation/linux/tests/Unprivileged.h"
#include "foundation/tests/ScratchFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace TSL;

namespace {

// A file that cannot be opened reads as an empty string, so a missing document shows up as a
// failed comparison and not as an exception.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The set makes the comparison independent of the order in which the folder lists its entries, and
// one extra or missing name makes it unequal.
std::set<std::string> namesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

} // namespace

TEST(ReportFilesTest, ADocumentReplacesOnlyARegularFile)
{
    ScratchFolder scratch;
    const std::string path = scratch / "index.html";
    EXPECT_EQ(replaceReportFile(path, "first"), ErrorCodes::resOK);
    EXPECT_EQ(replaceReportFile(path, "second"), ErrorCodes::resOK);
    EXPECT_EQ(readFile(path), "second");
    // The exact set also catches a temporary file left behind by either of the two writes.
    EXPECT_EQ(namesIn(scratch.path().string()), std::set<std::string> { "index.html" });

    std::ofstream(scratch / "elsewhere") << "keep";
    fs::create_directory(scratch / "folder");
    fs::create_symlink(scratch / "elsewhere", scratch / "link");
    // This has to succeed: otherwise the name would be free and the loop below would no longer
    // meet a fifo.
    ASSERT_EQ(::mkfifo((scratch / "fifo").c_str(), 0600), 0);
    for (const char* name : { "folder", "link", "fifo" }) {
        SCOPED_TRACE(name);
        // The link points at a regular file, so its refusal shows that the name itself is judged
        // and not what it leads to.
        EXPECT_EQ(replaceReportFile(scratch / name, "report"), ErrorCodes::resInvalidParameter);
    }
    EXPECT_TRUE(fs::is_directory(scratch / "folder"));
    EXPECT_TRUE(fs::is_symlink(scratch / "link"));
    EXPECT_TRUE(fs::is_fifo(scratch / "fifo"));
    EXPECT_EQ(readFile(scratch / "elsewhere"), "keep");
    EXPECT_EQ(namesIn(scratch.path().string()),
        (std::set<std::string> { "index.html", "elsewhere", "folder", "link", "fifo" }));

    // The parent folder is not created on the way; its absence is reported.
    EXPECT_EQ(replaceReportFile(scratch / "missing/index.html", "x"), ErrorCodes::resNotFound);
}

TEST(ReportFilesTest, APictureNeverReplacesAnything)
{
    ScratchFolder scratch;
    const std::string path = scratch / "D41D8CD98F00B204E9800998ECF8427E";
    // Empty data is valid and gives a file of 0 bytes.
    EXPECT_EQ(createReportFile(path, ""), ErrorCodes::resOK);
    EXPECT_EQ(fs::file_size(path), 0u);

    const std::string other = scratch / "900150983CD24FB0D6963F7D28E17F72";
    std::ofstream(other) << "older";
    // Two days back, so that any rewrite would move the time visibly, even one with the same
    // bytes.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(other, old);
    EXPECT_EQ(createReportFile(other, "abc"), ErrorCodes::resAlreadyExists);
    EXPECT_EQ(readFile(other), "older");
    EXPECT_EQ(fs::last_write_time(other), old);
    EXPECT_EQ(namesIn(scratch.path().string()).size(), 2u);
}

TEST(ReportFilesTest, AWriterKilledAtAnyMomentLeavesTheOldOrTheNewDocument)
{
    ScratchFolder scratch;
    const std::string path = scratch / "index.html";
    const std::string before = "old report";
    // 8 << 20 is 8388608 bytes, enough for a write to last while the parent looks on. The old text
    // has 10 bytes, so the size alone tells the two documents apart.
    const std::string after(8 << 20, 'n');
    for (int round = 0; round < 4; ++round) {
        std::ofstream(path, std::ios::trunc) << before;
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;)
                (void)replaceReportFile(path, after);
        }
        // Killed once a new file is on its way; later rounds let it replace the old one first.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool writing = false;
        while (!writing && std::chrono::steady_clock::now() < deadline) {
            // This form of file_size throws when the file does not exist, so the document's name
            // has to be there at each look, also while it is being replaced.
            const bool replaced = fs::file_size(path) == after.size();
            writing = (round < 2 || replaced) && namesIn(scratch.path().string()).size() > 1;
            std::this_thread::yield();
        }
        ::kill(child, SIGKILL);
        int status = 0;
        // The child is reaped before the document is read, so nothing can still change it.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(writing) << "round " << round;
        const std::string now = readFile(path);
        // Only the size is printed, since a failure could otherwise put megabytes into the log.
        EXPECT_TRUE(now == before || now == after) << "round " << round << ": " << now.size() << " bytes";
    }
}

TEST(ReportFilesTest, AFolderTheUserMayNotWriteKeepsItsDocument)
{
    ScratchFolder scratch;
    const std::string folder = scratch / "reports";
    fs::create_directory(folder);
    std::ofstream(folder + "/index.html") << "old report";
    fs::create_directory(scratch / "child");
    ::chmod(folder.c_str(), 0555);
    // Root is not held back by mode 0555, so both calls have to run without its rights.
    LinuxTest::runUnprivileged(scratch / "child", [&] {
        EXPECT_EQ(replaceReportFile(folder + "/index.html", "new report"), ErrorCodes::resAccessDenied);
        EXPECT_EQ(createReportFile(folder + "/900150983CD24FB0D6963F7D28E17F72", "abc"),
            ErrorCodes::resAccessDenied);
    });
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(readFile(folder + "/index.html"), "old report");
    // The refused picture must not leave an empty or partial file under its name either.
    EXPECT_EQ(namesIn(folder), std::set<std::string> { "index.html" });
}
