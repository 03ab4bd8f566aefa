// Formatting a volume: against a stand-in program that records its arguments and environment
// and exits as told, the exact argument vectors, the failures, the progress mkntfs writes
// between backspaces and a cancel that leaves no process; as root, real mkfs.fat and mkntfs
// on loop devices that held a labelled ext4, checked with file, fsck.fat, ntfsfix and blkid.
#include "tsl/src/Operation/OperationFormat.h"

#include "tsl/src/DeviceAccess.h"
#include "tsl/src/TSLLogicalDevice.h"
#include "tsl/src/TSLPhysicalDevice.h"
#include "tsl/tests/FakeDevices.h"

#include "devices/linux/tests/LoopDisks.h"
#include "foundation/tests/LogCapture.h"
#include "foundation/tests/ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

using namespace TSL;

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string lines(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items)
        text += item + "\n";
    return text;
}

// The guard's answers, set by each test.
class FakeAccess : public DeviceAccess {
public:
    // The node's name is ignored, and FFound is handed over even when FIdentifyResult is a
    // failure, so a test can change the identity and the result independently.
    ErrorCodes::EResult identify(const std::string&, DeviceIdentity& identity) const override
    {
        identity = FFound;
        return FIdentifyResult;
    }
    std::vector<std::string> conflicts(
        const DeviceIdentity&, std::vector<std::string>& mountPoints) const override
    {
        mountPoints = FMountPoints;
        return FConflicts;
    }
    // Nothing is opened under the fake: the caller gets a default Outcome, and close has nothing
    // to release.
    Outcome open(const std::string&, const DeviceIdentity&, bool) override { return {}; }
    void close(int) override { }

    DeviceIdentity FFound;
    ErrorCodes::EResult FIdentifyResult = ErrorCodes::resOK;
    std::vector<std::string> FConflicts, FMountPoints;
};

// make gives these same values to the operation and to the fake guard, so the two identities agree
// until a test changes a field, as the refusal with FMinor 43 does. The size here does not follow
// the volume's block count; the cases set that separately.
DeviceIdentity someIdentity()
{
    DeviceIdentity identity;
    identity.FMajor = 7;
    identity.FMinor = 42;
    identity.FSize = 1048576;
    identity.FLogicalBlockSize = 512;
    return identity;
}

// As the operation thread runs it: no handle, Running until the ticks end, then Completed
// unless a result was stored.
OperationStatus run(OperationFormat& operation, TSLDevice& device)
{
    OperationStatus status;
    const ErrorCodes::EResult prepared = operation.prepare(&device);
    // A refused prepare is finished as well. Its return value is stored by hand as the result,
    // while the advice the refusal test compares comes from what getStatus still reports after
    // finish.
    if (prepared != ErrorCodes::resOK) {
        operation.finish();
        status = operation.getStatus();
        status.FState = osFailed;
        status.FResult = prepared;
        return status;
    }
    // The state is changed in a local copy and stored back, which keeps the other fields prepare
    // may have filled in.
    status = operation.getStatus();
    status.FState = osRunning;
    operation.setStatus(status);
    // There is no limit on the ticks here, so run suits only programs that end by themselves. The
    // tests whose program sleeps or waits tick in bounded loops of their own.
    while (operation.tick(-1)) { }
    status = operation.getStatus();
    status.FState = status.FResult == ErrorCodes::resOK ? osCompleted : osFailed;
    operation.finish();
    return status;
}

// Runs the operation against a shell script and a fake guard, so it needs neither root nor a real
// device. The block count is left to each test, which must set it before formatting because the
// file system variant depends on it.
class OperationFormatFakeTest : public ::testing::Test {
protected:
    OperationFormatFakeTest()
    {
        FVolume.FUniquePath = "/dev/fakevolume";
        FVolume.FBlockSize = 512;
    }

    // A stand-in for both programs: records, then runs body.
    std::string writeProgram(const std::string& body)
    {
        const std::string path = FScratch / "mkfs";
        // The records come before body, so a body that fails or kills its own shell still leaves
        // them. The temporary stream closes at the end of this statement; Linux can refuse to
        // execute a file that is still open for writing.
        std::ofstream(path) << "#!/bin/sh\n"
                            << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                            << (FScratch / "arguments") << "'\n"
                            << "env > '" << (FScratch / "environment") << "'\n"
                            << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }

    // Both program paths are the same script, so the recorded arguments alone tell which command
    // line was built.
    std::unique_ptr<OperationFormat> make(const std::string& program)
    {
        auto access = std::make_unique<FakeAccess>();
        access->FFound = someIdentity();
        // The operation owns the guard; this pointer is only valid while the operation made last
        // is alive. A test adjusts the guard through it after make and before prepare.
        FAccess = access.get();
        return std::make_unique<OperationFormat>(
            "V1", someIdentity(), OperationFormat::Programs { program, program }, std::move(access));
    }

    ScratchFolder FScratch;
    FakeDevices::Volume FVolume;
    FakeAccess* FAccess = nullptr;
};

struct VectorCase {
    const char* name;
    EFormatFileSystem fileSystem;
    bool quick;
    uint64_t bytes;
    std::vector<std::string> arguments;
};

// The sizes sit on both sides of each limit: 16 MiB less one block is still FAT12, 16 MiB is
// FAT16, 2146435072 bytes (2047 MiB) is the last FAT16 size, and one block more is FAT32. A full
// FAT format adds -c, whereas for NTFS it is the quick one that adds an option, -Q.
TEST_F(OperationFormatFakeTest, ArgumentVectorsAndEnvironmentAreExact)
{
    const std::string node = "/dev/fakevolume";
    const VectorCase cases[] = {
        { "FAT12 quick", ffsFAT, true, 4 * 1048576, { "-F", "12", "--", node } },
        { "FAT12 largest", ffsFAT, true, 16 * 1048576 - 512, { "-F", "12", "--", node } },
        { "FAT16 smallest, full", ffsFAT, false, 16 * 1048576, { "-F", "16", "-c", "--", node } },
        { "FAT16 largest", ffsFAT, true, 2146435072, { "-F", "16", "--", node } },
        { "FAT32 smallest, full", ffsFAT, false, 2146435584, { "-F", "32", "-c", "--", node } },
        { "NTFS quick", ffsNTFS, true, 2146435584, { "-Q", node } },
        { "NTFS full", ffsNTFS, false, 4 * 1048576, { node } },
    };
    for (const VectorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The operation sees blocks, not bytes: 16 MiB gives 32768 blocks, and the largest FAT12
        // case 32767.
        FVolume.FBlockCount = c.bytes / 512;
        TSLLogicalDevice wrapper(&FVolume);
        auto operation = make(writeProgram("exit 0"));
        operation->FFileSystem = c.fileSystem;
        operation->FQuickFormat = c.quick;
        const OperationStatus status = run(*operation, wrapper);
        EXPECT_EQ(status.FState, osCompleted);
        EXPECT_EQ(status.FResult, ErrorCodes::resOK);
        EXPECT_EQ(status.FIOByteCount, c.bytes);
        EXPECT_EQ(readFile(FScratch / "arguments"), lines(c.arguments));
        EXPECT_EQ(operation->getBlockCount(), 0u);
        std::string environment = readFile(FScratch / "environment");
        // The shell adds its own PWD (and may add SHLVL and _); the rest is exactly ours.
        std::istringstream in(environment);
        std::vector<std::string> ours;
        // rfind with position 0 compares only the start of the line, so a variable such as OLDPWD
        // is not dropped with PWD and would fail the comparison.
        for (std::string line; std::getline(in, line);)
            if (line.rfind("PWD=", 0) != 0 && line.rfind("SHLVL=", 0) != 0 && line.rfind("_=", 0) != 0)
                ours.push_back(line);
        // The order in which env prints is not fixed, so the lines are sorted before they are
        // compared as one text. Anything inherited from the test's own environment would appear
        // here as an extra line.
        std::sort(ours.begin(), ours.end());
        EXPECT_EQ(lines(ours), "LC_ALL=C\nPATH=/usr/sbin:/usr/bin:/sbin:/bin\n");
    }
}

// Separates two kinds of failure: a program that started and then failed gives resIOError, one
// that cannot be started at all gives resInvalidParameter.
TEST_F(OperationFormatFakeTest, FailingOrMissingProgramsFail)
{
    FVolume.FBlockCount = 8192;
    TSLLogicalDevice wrapper(&FVolume);
    struct Case {
        const char* name;
        const char* body; // of the stand-in; null: program is used as it is
        std::string program;
        ErrorCodes::EResult result;
    };
    // The first body reports 40%, erases it with four backspaces and then fails, so the failure
    // arrives after some progress. The doubled percent signs are for the shell's printf, which
    // prints one of each pair.
    const Case cases[] = {
        { "exit 3 after progress", "printf ' 40%%\\b\\b\\b\\bcannot write\\n'; echo 'bad sector' >&2; exit 3",
            "", ErrorCodes::resIOError },
        { "killed by a signal", "kill -9 $$", "", ErrorCodes::resIOError },
        { "missing", nullptr, (FScratch / "absent"), ErrorCodes::resInvalidParameter },
        { "empty path", nullptr, "", ErrorCodes::resInvalidParameter },
        { "a folder", nullptr, FScratch.path().string(), ErrorCodes::resInvalidParameter },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto operation = make(c.body ? writeProgram(c.body) : c.program);
        LogTest::LogCapture capture;
        const OperationStatus status = run(*operation, wrapper);
        const std::vector<std::string> messages = capture.messages();
        if (c.result == ErrorCodes::resIOError) {
            // The failure names the exit and keeps what the program wrote to standard error.
            EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
                // 137 is 128 + 9, the shell's way of writing death by SIGKILL as an exit code. For
                // the plain exit, the code must be followed directly by the text from standard
                // error.
                return m.find("failed with exit code") != std::string::npos
                    && (m.find("code 3: bad sector") != std::string::npos
                        || m.find("code 137") != std::string::npos);
            }));
        }
        EXPECT_EQ(status.FState, osFailed);
        EXPECT_EQ(status.FResult, c.result);
        // A failed format must not leave a full progress bar, even if percentages were read before
        // the failure.
        EXPECT_LT(status.FProgress, 1.0f);
        if (c.body) {
            EXPECT_TRUE(std::filesystem::exists(FScratch / "arguments")) << "the stand-in did not run";
        }
    }
}

// Every refusal must come before the program is started, which the absence of its argument record
// proves. Cases without an advice expect it to be empty, so that is checked too.
TEST_F(OperationFormatFakeTest, PrepareRefusesWhatMustNotBeFormatted)
{
    FVolume.FBlockCount = 8192;
    auto program = writeProgram("exit 0");
    struct Case {
        const char* name;
        std::string node;
        std::function<void(FakeAccess&)> setup;
        ErrorCodes::EResult result;
        // The advice of the write tests and the wipe for the same refusal.
        std::string advice = {};
    };
    const Case cases[] = {
        { "mounted", "/dev/fakevolume",
            [](FakeAccess& access) {
                access.FConflicts = { "fakevolume is mounted at /mnt" };
                access.FMountPoints = { "/mnt" };
            },
            ErrorCodes::resLockFailed, "Unmount it (umount '/mnt') and try again." },
        { "swap", "/dev/fakevolume",
            [](FakeAccess& access) { access.FConflicts = { "fakevolume is active swap" }; },
            ErrorCodes::resLockFailed, "Turn its swap off (swapoff) and try again." },
        { "another device now", "/dev/fakevolume", [](FakeAccess& access) { access.FFound.FMinor = 43; },
            ErrorCodes::resNotReady },
        { "no device node", "/dev/fakevolume",
            [](FakeAccess& access) { access.FIdentifyResult = ErrorCodes::resInvalidParameter; },
            ErrorCodes::resInvalidParameter },
        { "outside /dev", "/tmp/volume", [](FakeAccess&) {}, ErrorCodes::resInvalidParameter },
        { "climbing out of /dev", "/dev/../tmp/volume", [](FakeAccess&) {}, ErrorCodes::resInvalidParameter },
        { "an option", "-F", [](FakeAccess&) {}, ErrorCodes::resInvalidParameter },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FVolume.FUniquePath = c.node;
        TSLLogicalDevice wrapper(&FVolume);
        auto operation = make(program);
        // The guard exists only once make has created it, and run calls prepare at once, so the
        // case has to change the answers exactly here.
        c.setup(*FAccess);
        // Removing a file that does not exist is no error, so this also works for the first case;
        // any record found after the run then belongs to this case.
        std::filesystem::remove(FScratch / "arguments");
        const OperationStatus status = run(*operation, wrapper);
        EXPECT_EQ(status.FResult, c.result);
        EXPECT_EQ(status.FAdvice, c.advice);
        EXPECT_FALSE(std::filesystem::exists(FScratch / "arguments")) << "the program ran";
    }

    // A disk is no volume.
    FakeDevices::Disk disk;
    // The path lies under /dev and the fake guard reports the expected identity without conflicts,
    // so neither gives a reason to refuse; what differs is the kind of device.
    disk.FUniquePath = "/dev/fakedisk";
    TSLPhysicalDevice diskWrapper(&disk);
    auto operation = make(program);
    EXPECT_EQ(operation->prepare(&diskWrapper), ErrorCodes::resInvalidParameter);
    operation->finish();
}

// The script stops after printing 50% until the go file appears, so the half-way status can be
// examined without racing the program. Nothing follows that 50%, neither a backspace nor a
// newline, so it must be read from output that is still incomplete.
TEST_F(OperationFormatFakeTest, ReadsPercentagesBetweenBackspaces)
{
    FVolume.FBlockCount = 2000; // 1024000 bytes
    TSLLogicalDevice wrapper(&FVolume);
    const std::string go = FScratch / "go";
    auto operation = make(
        writeProgram("printf 'Initializing device with zeroes:   0%%\\b\\b\\b\\b  5%%\\b\\b\\b\\b 50%%'\n"
                     "while [ ! -e '"
            + go + "' ]; do sleep 0.01; done\nprintf '\\b\\b\\b\\b100%% - Done.\\nHave a nice day.\\n'"));
    operation->FFileSystem = ffsNTFS;
    operation->FQuickFormat = false;
    ASSERT_EQ(operation->prepare(&wrapper), ErrorCodes::resOK);
    OperationStatus status;
    // The loop ends at half progress, when the program ends early, or after 2000 ticks, so a
    // percentage that is never recognised fails the checks below instead of hanging the test.
    bool running = true;
    // Each tick waits for the program a little; the program waits for the go.
    for (int i = 0; i < 2000 && running && status.FProgress < 0.5f; ++i) {
        running = operation->tick(-1);
        status = operation->getStatus();
    }
    EXPECT_TRUE(running);
    EXPECT_EQ(status.FState, osRunning);
    EXPECT_FLOAT_EQ(status.FProgress, 0.5f);
    // Half of 2000 blocks of 512 bytes: 1024000 * 0.5 = 512000.
    EXPECT_EQ(status.FIOByteCount, 512000u);
    // Creating the file releases the script, which then erases the 50% and prints 100%.
    std::ofstream(go).put('\n');
    while (operation->tick(-1)) { }
    status = operation->getStatus();
    EXPECT_EQ(status.FResult, ErrorCodes::resOK);
    EXPECT_FLOAT_EQ(status.FProgress, 1.0f);
    operation->finish();

    struct Piece {
        const char* text;
        int32_t percent;
    };
    // A percentage is digits, with blanks allowed before them, directly followed by the percent
    // sign; text after it does not matter. -1 stands for no percentage, which covers values above
    // 100, a sign or letter in front, and a number whose percent sign is absent.
    for (const Piece& p : std::initializer_list<Piece> { { "45%", 45 }, { "  7% done", 7 }, { "100%", 100 },
             { "101%", -1 }, { "45", -1 }, { "45 percent", -1 }, { "x5%", -1 }, { "-5%", -1 }, { "%", -1 },
             { "", -1 }, { "mkntfs completed successfully.", -1 } })
        EXPECT_EQ(OperationFormat::percentageOf(p.text), p.percent) << '"' << p.text << '"';
}

TEST_F(OperationFormatFakeTest, CancelKillsAndReapsTheProgram)
{
    FVolume.FBlockCount = 8192;
    TSLLogicalDevice wrapper(&FVolume);
    const std::string pidFile = FScratch / "pid";
    // The pid is written under another name and then renamed, so once the file exists it is
    // complete. exec puts sleep in the place of the shell under the same pid, so killing that one
    // process leaves no child behind.
    auto operation = make(writeProgram(
        "echo $$ > '" + pidFile + ".new'; mv '" + pidFile + ".new' '" + pidFile + "'\nexec /bin/sleep 1000"));
    ASSERT_EQ(operation->prepare(&wrapper), ErrorCodes::resOK);
    // A tick returning false here would mean that the program ended before it wrote its pid.
    for (int i = 0; i < 2000 && !std::filesystem::exists(pidFile); ++i)
        ASSERT_TRUE(operation->tick(-1));
    const std::string pid = readFile(pidFile).substr(0, readFile(pidFile).find('\n'));
    ASSERT_FALSE(pid.empty());
    ASSERT_TRUE(std::filesystem::exists("/proc/" + pid));
    operation->finish(); // what the thread does once cancelled
    // A killed process keeps its /proc entry until its parent has waited for it, so the missing
    // entry proves both the kill and the reaping.
    EXPECT_FALSE(std::filesystem::exists("/proc/" + pid)) << "the program still runs or was not reaped";
}

// Here the thread that ticks ends while the test's process lives on, and the program must still
// die. prepare runs on the test's own thread and the first ticks on the short-lived one, so the
// program's life must hang on the ticking thread.
TEST_F(OperationFormatFakeTest, TheProgramDoesNotOutliveItsThread)
{
    FVolume.FBlockCount = 8192;
    TSLLogicalDevice wrapper(&FVolume);
    const std::string pidFile = FScratch / "pid";
    auto operation = make(writeProgram(
        "echo $$ > '" + pidFile + ".new'; mv '" + pidFile + ".new' '" + pidFile + "'\nexec /bin/sleep 1000"));
    ASSERT_EQ(operation->prepare(&wrapper), ErrorCodes::resOK);
    // The operation thread starts the program and goes away without finishing, as it does when
    // the whole program is killed.
    std::string pid;
    // join makes the pid safe to read afterwards. If the program ends too early, the thread
    // returns with the pid still empty, which the assertion after it catches.
    std::thread([&] {
        for (int i = 0; i < 2000 && !std::filesystem::exists(pidFile); ++i)
            if (!operation->tick(-1))
                return;
        pid = readFile(pidFile).substr(0, readFile(pidFile).find('\n'));
    }).join();
    ASSERT_FALSE(pid.empty());
    // The system kills it; ticking on reaps it and finds it killed.
    bool ticking = true;
    // The bound turns a program that survived into a failed check; with an endless loop the test
    // would wait out the sleep of 1000 seconds.
    for (int i = 0; i < 2000 && ticking; ++i)
        ticking = operation->tick(-1);
    EXPECT_FALSE(ticking) << "the program still runs";
    EXPECT_EQ(operation->getStatus().FResult, ErrorCodes::resIOError);
    // finish has not been called yet, so the ticks alone must have reaped the process.
    EXPECT_FALSE(std::filesystem::exists("/proc/" + pid));
    operation->finish();
}

// Root tests: real programs on loop devices.
struct LoopCase {
    uint64_t bytes;
    const char* fileSays;
};

// Formats real loop devices with the installed programs. The tools every test needs are checked
// here, and a skip in SetUp keeps the test's body from running; each test checks for its own file
// system's tools itself.
class OperationFormatLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string reason = LoopTest::unavailableReason(); !reason.empty())
            GTEST_SKIP() << reason;
        for (const char* tool : { "/sbin/mkfs.ext4", "/usr/bin/file", "/sbin/blkid" })
            if (!std::filesystem::exists(tool))
                GTEST_SKIP() << tool << " is not installed";
    }

    // A sparse image holding a labelled ext4, on a loop device.
    std::unique_ptr<LoopTest::LoopDisk> makeLoop(uint64_t bytes)
    {
        // The name depends on the size alone, so two images of one size share a file, as in the
        // NTFS test. Removing it first ensures that the second starts empty.
        const std::string image = FScratch / ("volume" + std::to_string(bytes) + ".img");
        std::filesystem::remove(image);
        std::ofstream(image).close();
        // Growing an empty file allocates no data blocks on file systems with sparse files, so
        // even the images of about 2 GB cost little space.
        std::filesystem::resize_file(image, bytes);
        // -F is needed because the target is a regular file and not a block device. The label
        // gives the tests something to look for: it must vanish after a format and survive a
        // refusal.
        EXPECT_EQ(LoopTest::run({ "/sbin/mkfs.ext4", "-q", "-F", "-L", "OLDLABEL", image }).status, 0);
        return std::make_unique<LoopTest::LoopDisk>(image);
    }

    // Uses the real guard and the installed programs, unlike the fake tests. bytes must be the
    // node's true size, because the volume's block count is derived from it and decides the FAT
    // width.
    OperationStatus format(const std::string& node, uint64_t bytes, EFormatFileSystem fileSystem, bool quick)
    {
        FakeDevices::Volume volume;
        volume.FUniquePath = node;
        volume.FBlockSize = 512;
        volume.FBlockCount = bytes / 512;
        TSLLogicalDevice wrapper(&volume);
        DeviceIdentity identity;
        EXPECT_EQ(DeviceAccess::create()->identify(node, identity), ErrorCodes::resOK);
        OperationFormat operation("V1", identity);
        operation.FFileSystem = fileSystem;
        operation.FQuickFormat = quick;
        return run(operation, wrapper);
    }

    // -p probes the device itself instead of answering from blkid's cache, which could still
    // describe the old file system. The export format gives NAME=value lines that can be searched
    // as text.
    static std::string blkid(const std::string& node)
    {
        return LoopTest::run({ "/sbin/blkid", "-p", "-o", "export", node }).output;
    }

    ScratchFolder FScratch;
};

TEST_F(OperationFormatLoopTest, FATBitsFollowTheVolumeSize)
{
    if (OperationFormat::installedPrograms().FFAT.empty() || !std::filesystem::exists("/sbin/fsck.fat"))
        GTEST_SKIP() << "dosfstools is not installed";
    // The last two sizes differ by a single 512-byte block and must still give different FAT
    // widths.
    const LoopCase cases[] = { { 4 * 1048576, "FAT (12 bit)" }, { 64 * 1048576, "FAT (16 bit)" },
        { 2146435072, "FAT (16 bit)" }, { 2146435584, "FAT (32 bit)" } };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto loop = makeLoop(c.bytes);
        ASSERT_TRUE(loop->attached());
        const OperationStatus status = format(loop->path(), c.bytes, ffsFAT, true);
        EXPECT_EQ(status.FState, osCompleted);
        EXPECT_EQ(status.FResult, ErrorCodes::resOK);
        EXPECT_NE(LoopTest::run({ "/usr/bin/file", "-s", loop->path() }).output.find(c.fileSays),
            std::string::npos);
        // -n only checks and repairs nothing, so exit code 0 speaks for the file system as it was
        // written.
        EXPECT_EQ(LoopTest::run({ "/sbin/fsck.fat", "-n", loop->path() }).status, 0);
        const std::string found = blkid(loop->path());
        // blkid reports vfat for each FAT width, which is why the width is checked with file
        // above. No label may remain, neither the ext4's nor a new one.
        EXPECT_NE(found.find("TYPE=vfat"), std::string::npos) << found;
        EXPECT_EQ(found.find("LABEL="), std::string::npos) << found;
    }
}

TEST_F(OperationFormatLoopTest, NTFSQuickAndFull)
{
    if (OperationFormat::installedPrograms().FNTFS.empty() || !std::filesystem::exists("/bin/ntfsfix"))
        GTEST_SKIP() << "ntfs-3g is not installed";
    const uint64_t bytes = 64 * 1048576;
    for (const bool quick : { true, false }) {
        SCOPED_TRACE(quick ? "quick" : "full");
        auto loop = makeLoop(bytes);
        ASSERT_TRUE(loop->attached());
        // Capturing has to begin before the format, because the percentages are counted from the
        // messages logged while it runs.
        LogTest::LogCapture capture;
        const OperationStatus status = format(loop->path(), bytes, ffsNTFS, quick);
        if (!quick) {
            // The full format zeroes the volume and shows its percentages on the way.
            int32_t percentages = 0;
            // The program's output is logged behind "stdout: ", which is 8 characters long; the
            // rest is judged by the same percentageOf the operation offers. More than one hit
            // shows that progress arrived in steps and not just at the end.
            for (const std::string& message : capture.messages())
                if (message.rfind("stdout: ", 0) == 0
                    && OperationFormat::percentageOf(message.substr(8)) >= 0)
                    ++percentages;
            EXPECT_GT(percentages, 1);
        }
        EXPECT_EQ(status.FState, osCompleted);
        EXPECT_EQ(status.FResult, ErrorCodes::resOK);
        EXPECT_FLOAT_EQ(status.FProgress, 1.0f);
        EXPECT_EQ(LoopTest::run({ "/bin/ntfsfix", "-n", loop->path() }).status, 0);
        const std::string found = blkid(loop->path());
        EXPECT_NE(found.find("TYPE=ntfs"), std::string::npos) << found;
        EXPECT_EQ(found.find("LABEL="), std::string::npos) << found;
    }
}

// A partition of an MBR disk ends with the type of the file system written (sfdisk reads it);
// a type that already names that file system stays.
TEST_F(OperationFormatLoopTest, TheMBREntryNamesTheFileSystemWritten)
{
    for (const char* tool : { "/sbin/sfdisk", "/usr/bin/partx" })
        if (!std::filesystem::exists(tool))
            GTEST_SKIP() << tool << " is not installed";
    if (OperationFormat::installedPrograms().FFAT.empty())
        GTEST_SKIP() << "dosfstools is not installed";
    // All partitions are 63 MiB, so FAT means FAT16 here. Type e already names FAT16 and stays,
    // whereas b names FAT32 and must become 6 although it is a FAT type too.
    const struct {
        EFormatFileSystem FFileSystem;
        const char* FBefore;
        const char* FAfter;
    } cases[] = { { ffsFAT, "83", "6" }, { ffsFAT, "e", "e" }, { ffsFAT, "b", "6" }, { ffsNTFS, "83", "7" } };
    constexpr uint64_t Bytes = 64 * 1048576;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(fileSystemName(c.FFileSystem)) + " over " + c.FBefore);
        // Without the NTFS program only that case is passed over; a skip would end the whole test.
        if (c.FFileSystem == ffsNTFS && OperationFormat::installedPrograms().FNTFS.empty())
            continue;
        const std::string image = FScratch / "disk.img";
        std::filesystem::remove(image);
        std::ofstream(image).close();
        std::filesystem::resize_file(image, Bytes);
        const std::string table = FScratch / "table.txt";
        // One partition from sector 2048 to the end of the disk. That leaves 67108864 - 2048 * 512
        // = 66060288 bytes, the size given to format below.
        std::ofstream(table) << "label: dos\nstart=2048, type=" << c.FBefore << "\n";
        ASSERT_EQ(LoopTest::run({ "/bin/sh", "-c", "/sbin/sfdisk -q '" + image + "' < '" + table + "'" }).status, 0);
        LoopTest::LoopDisk loop(image, {}, true);
        ASSERT_TRUE(loop.attached() && loop.partitioned());
        const OperationStatus status = format(loop.partition(1), Bytes - 2048 * 512, c.FFileSystem, true);
        EXPECT_EQ(status.FState, osCompleted);
        EXPECT_EQ(status.FResult, ErrorCodes::resOK);
        std::string type = LoopTest::firstLine(LoopTest::run({ "/sbin/sfdisk", "--part-type", loop.path(), "1" }).output);
        type.erase(0, type.find_first_not_of(' '));
        // Lower case makes the comparison independent of how sfdisk writes hex digits. The
        // parameter is unsigned char because tolower is undefined for negative values other than
        // EOF.
        std::transform(type.begin(), type.end(), type.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
        EXPECT_EQ(type, c.FAfter);
        EXPECT_NE(blkid(loop.partition(1)).find(c.FFileSystem == ffsNTFS ? "TYPE=ntfs" : "TYPE=vfat"), std::string::npos);
    }
}

// The type by file system, size and reach; an entry retyped only where it is found and named
// otherwise.
TEST(OperationFormatTypes, TypesAndTheEntryChanged)
{
    // The last sector that cylinder, head and sector numbers can reach with 1024 cylinders, 255
    // heads and 63 sectors: 16450560 - 1 = 16450559. A partition ending one sector later needs the
    // LBA type, so 06 becomes 0E and 0B becomes 0C, while NTFS keeps 07.
    const uint64_t chsEnd = 1024ull * 255 * 63 - 1;
    EXPECT_EQ(OperationFormat::partitionType(ffsFAT, 4 << 20, 10000), 0x01);
    EXPECT_EQ(OperationFormat::partitionType(ffsFAT, 64 << 20, chsEnd), 0x06);
    EXPECT_EQ(OperationFormat::partitionType(ffsFAT, 64 << 20, chsEnd + 1), 0x0E);
    EXPECT_EQ(OperationFormat::partitionType(ffsFAT, 4ull << 30, chsEnd), 0x0B);
    EXPECT_EQ(OperationFormat::partitionType(ffsFAT, 4ull << 30, chsEnd + 1), 0x0C);
    EXPECT_EQ(OperationFormat::partitionType(ffsNTFS, 4ull << 30, chsEnd + 1), 0x07);

    // Builds a boot sector whose table starts at byte 446 with 16 bytes per entry. The second
    // entry is at 462, its type at 466 and its start sector at 470, low byte first: 2048 is stored
    // as 00 08 00 00. The first entry stays empty, so a search has to go past it.
    const auto mbr = [](uint8_t type, uint32_t start) {
        std::vector<uint8_t> block(512, 0);
        block[510] = 0x55;
        block[511] = 0xAA;
        block[446 + 16 + 4] = type; // the second entry
        for (int i = 0; i < 4; ++i)
            block[446 + 16 + 8 + i] = uint8_t(start >> (8 * i));
        return block;
    };
    std::vector<uint8_t> block = mbr(0x83, 2048);
    EXPECT_TRUE(OperationFormat::retypeEntry(block.data(), 2048, 0x06));
    EXPECT_EQ(block[446 + 16 + 4], 0x06);
    const std::vector<uint8_t> untouched[] = { mbr(0x83, 2048), mbr(0x0E, 2048), mbr(0x04, 2048), mbr(0x00, 2048) };
    for (std::vector<uint8_t> same : untouched) {
        const std::vector<uint8_t> before = same;
        // The first call asks for a start sector no entry has. The second finds the entry but must
        // leave it: 83 is already the type asked for, 0E and 04 name FAT16 as 06 does, and 00
        // marks an unused entry.
        const bool changed = OperationFormat::retypeEntry(same.data(), 4096, 0x06)
            || OperationFormat::retypeEntry(same.data(), 2048, same[446 + 16 + 4] == 0x83 ? 0x83 : 0x06);
        EXPECT_FALSE(changed) << int(before[446 + 16 + 4]);
        EXPECT_EQ(same, before);
    }
    // EE is the protective entry of a GPT disk, whose real partition types are kept elsewhere, so
    // it stays even though its start sector matches.
    std::vector<uint8_t> gpt = mbr(0xEE, 1);
    EXPECT_FALSE(OperationFormat::retypeEntry(gpt.data(), 1, 0x06));
    std::vector<uint8_t> none = mbr(0x83, 2048);
    // Without the 55 AA signature the block is not a partition table, so a matching entry in it
    // must not be changed.
    none[511] = 0;
    EXPECT_FALSE(OperationFormat::retypeEntry(none.data(), 2048, 0x06));
}

TEST_F(OperationFormatLoopTest, AMountedVolumeIsRefusedUntouched)
{
    const uint64_t bytes = 16 * 1048576;
    auto loop = makeLoop(bytes);
    ASSERT_TRUE(loop->attached());
    const std::string folder = FScratch / "mnt";
    std::filesystem::create_directory(folder);
    // Declared after the loop device and therefore destroyed before it, so the mount goes first.
    LoopTest::Mount mount(loop->path(), folder, "ext4");
    ASSERT_TRUE(mount.mounted());
    const OperationStatus status = format(loop->path(), bytes, ffsFAT, true);
    EXPECT_EQ(status.FState, osFailed);
    EXPECT_EQ(status.FResult, ErrorCodes::resLockFailed);
    EXPECT_NE(status.FReason.find(" is mounted at " + folder), std::string::npos) << status.FReason;
    EXPECT_EQ(status.FAdvice, "Unmount it (umount '" + folder + "') and try again.");
    // The status alone would not show whether something was written; the old type and label still
    // being found on the device shows that the ext4 is in place.
    const std::string found = blkid(loop->path());
    EXPECT_NE(found.find("TYPE=ext4"), std::string::npos) << found;
    EXPECT_NE(found.find("LABEL=OLDLABEL"), std::string::npos) << found;
}

} // namespace
