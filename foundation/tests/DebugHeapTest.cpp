// Utils::DebugHeap: in this test program (which runs on the layer) and in a child program
// started with chosen switches, a tracker stand-in beside it, or a damaged block.
#include "foundation/src/Utils/DebugHeap.h"

#include "foundation/src/Utils/Process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Utils::DebugHeap;

namespace {
// For a child that could not be started, exitCode is 0xDEAD and both texts stay empty.
struct ChildResult {
    uint32_t exitCode = 0;
    std::string output;
    std::string errors;
};

// The text is sized by what the queue holds at the moment of the call, so it is called after the
// child has ended; output that came later would be missing.
std::string take(Utils::ByteQueue& queue)
{
    std::string text(queue.size(), '\0');
    queue.read(text.data(), text.size());
    return text;
}

// Runs the test child with the allocation switches cleared and then set as given.
ChildResult runChild(const std::string& program, const std::string& mode,
    const std::vector<std::string>& settings, const std::string& folder = {})
{
    Utils::Process process;
    process.setProgram("/usr/bin/env");
    // env removes the three switches inherited from the environment of the tests, then applies the
    // NAME=value settings, then runs the program with the mode as its argument. env needs this
    // order: options, assignments, command. Without the removal, a test run started with
    // HEAPWATCH=1 would change the cases that expect the defaults.
    std::vector<std::string> arguments = { "-u", "ALLOCFILL", "-u", "ALLOCSIGNATURE", "-u", "HEAPWATCH" };
    arguments.insert(arguments.end(), settings.begin(), settings.end());
    arguments.push_back(program);
    arguments.push_back(mode);
    process.setArguments(arguments);
    process.setWorkingDirectory(folder);
    ChildResult result;
    if (!process.start()) {
        // An exit code on Linux has 8 bits, so 0xDEAD cannot come from a child. A failed start
        // thus differs from every expected code, including 0.
        result.exitCode = 0xDEAD;
        return result;
    }
    // The exit code and the complete output exist only once the child has ended, so the wait comes
    // before they are read.
    process.waitForExit();
    result.exitCode = process.exitCode();
    result.output = take(process.output());
    result.errors = take(process.errors());
    return result;
}

// Splits each line at its first '=', so a value may itself contain one; lines without '=' are
// passed over. A missing file gives an empty map, and looking up a key then yields empty text,
// which fails the comparison instead of crashing.
std::map<std::string, std::string> readReport(const fs::path& path)
{
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        if (equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

// The expected text is compared with the output after masked() has gone over it, not with the raw
// output.
struct SwitchCase {
    const char* name;
    std::vector<std::string> settings;
    const char* expected; // lines the probe must print
};

// GoogleTest finds this function through the type's namespace and prints the name for a failed
// case; otherwise it would print the bytes of the struct.
void PrintTo(const SwitchCase& c, std::ostream* out) { *out << c.name; }

// With no switch set the signature is on and the fill is off. An unknown value such as "enabled"
// turns the signature off rather than leaving the default, and upper or lower case makes no
// difference. The back line is expected only with the signature on, and same=1 only with the fill
// on.
const SwitchCase SwitchCases[] = {
    { "Default", {}, "signature=1 fill=0 tracker=0\nfront=01020304 new=*\nback=0F0E0D0C\n" },
    { "SignatureNo", { "ALLOCSIGNATURE=NO" }, "signature=0 fill=0 tracker=0\nfront=00000000 new=*\n" },
    { "SignatureOtherValue", { "ALLOCSIGNATURE=enabled" },
        "signature=0 fill=0 tracker=0\nfront=00000000 new=*\n" },
    { "SignatureTrueAnyCase", { "ALLOCSIGNATURE=tRuE" },
        "signature=1 fill=0 tracker=0\nfront=01020304 new=*\nback=0F0E0D0C\n" },
    { "FillYes", { "ALLOCFILL=Yes" },
        "signature=1 fill=1 tracker=0\nfront=01020304 new=CC same=1\nback=0F0E0D0C\n" },
    { "FillWithoutSignature", { "ALLOCFILL=1", "ALLOCSIGNATURE=0" },
        "signature=0 fill=1 tracker=0\nfront=00000000 new=CC same=1\n" },
    { "FillNo", { "ALLOCFILL=no" }, "signature=1 fill=0 tracker=0\nfront=01020304 new=*\nback=0F0E0D0C\n" },
    // Without the library beside the program the switch changes nothing.
    { "WatchWithoutLibrary", { "HEAPWATCH=1" },
        "signature=1 fill=0 tracker=0\nfront=01020304 new=*\nback=0F0E0D0C\n" },
};

class DebugHeapSwitchTest : public testing::TestWithParam<SwitchCase> { };

// The probe's output with the bytes of a block without fill (whatever the heap had) masked.
std::string masked(const std::string& output)
{
    // Works line by line and ends each kept line with a newline, as the expected texts do.
    std::istringstream in(output);
    std::string line, result;
    while (std::getline(in, line)) {
        // Left out here because the test looks for this line in the raw output.
        if (line.rfind("aligned=", 0) == 0)
            continue;
        // " new=CC" is 7 characters long. A line with that text stays whole, including its "
        // same=1"; any other is cut at " new=" and ends in " new=*", so " new=00 same=0" would
        // become " new=*".
        const auto at = line.find(" new=");
        if (at != std::string::npos && line.compare(at, 7, " new=CC") != 0)
            line = line.substr(0, at) + " new=*";
        result += line + "\n";
    }
    return result;
}

class DebugHeapTrackerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The test's name is part of the folder name, so tests of this fixture that run side by
        // side do not delete each other's files.
        FFolder = fs::temp_directory_path()
            / ("debugheap-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-"
                + std::to_string(testing::UnitTest::GetInstance()->random_seed()));
        // A run that was aborted never reached TearDown, and its leftover report or library could
        // change the result.
        fs::remove_all(FFolder);
        fs::create_directories(FFolder);
    }
    void TearDown() override { fs::remove_all(FFolder); }

    // The test child and a tracker library together in a folder of their own.
    fs::path install(const fs::path& folder, const std::string& programName, const char* library)
    {
        fs::create_directories(folder);
        // The child is copied because the tracker is looked for beside the running program; each
        // test can then decide what lies there.
        fs::copy_file(TEST_CHILD_PROGRAM, folder / programName, fs::copy_options::overwrite_existing);
        // A null library installs the program alone.
        if (library)
            fs::copy_file(library, folder / DebugHeap::TrackerLibrary, fs::copy_options::overwrite_existing);
        return folder / programName;
    }

    fs::path FFolder;
};
} // namespace

TEST_P(DebugHeapSwitchTest, SwitchesChangeTheBlocks)
{
    const ChildResult result = runChild(TEST_CHILD_PROGRAM, "heap-probe", GetParam().settings);
    ASSERT_EQ(result.exitCode, 0u) << result.errors;
    EXPECT_EQ(masked(result.output), GetParam().expected);
    // Checked on the raw output, since masked() drops this line.
    EXPECT_NE(result.output.find("aligned=1 zero=1\n"), std::string::npos) << result.output;
}

// The case names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores; names added to the table must keep to that.
INSTANTIATE_TEST_SUITE_P(Cases, DebugHeapSwitchTest, testing::ValuesIn(SwitchCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DebugHeapTest, DamagedGuardsEndTheProgramAtTheRelease)
{
    for (const auto& [mode, text] : { std::pair { "heap-front", "Buffer overflow(front)\n" },
             std::pair { "heap-back", "Buffer overflow(back)\n" } }) {
        const ChildResult result = runChild(TEST_CHILD_PROGRAM, mode, {});
        EXPECT_EQ(result.exitCode, 128u + 6) << mode; // SIGABRT
        // The child's output shows that it got past the damaging write; it is the release that
        // ends it.
        EXPECT_EQ(result.output, "damaged\n") << mode;
        EXPECT_NE(result.errors.find(text), std::string::npos) << result.errors;
    }
}

TEST(DebugHeapTest, RefusedAllocationThrowsBadAllocation)
{
    // The sanitizer's allocator must answer null like the system heap does.
    const ChildResult result = runChild(
        TEST_CHILD_PROGRAM, "heap-refused", { "ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=0" });
    EXPECT_EQ(result.exitCode, 0u) << result.errors;
    EXPECT_EQ(result.output, "caught bad allocation\nnothrow 1\n");
}

TEST_F(DebugHeapTrackerTest, TrackerBesideTheProgramIsToldOfEverything)
{
    // A dot in a folder name is no extension; the program's own extension goes.
    const fs::path program = install(FFolder / "with.dot", "child.bin", HEAPWATCH_STUB);
    // Both rounds use the same installed program, so the fill is the only difference between them.
    for (const bool fill : { false, true }) {
        std::vector<std::string> settings = { "HEAPWATCH=1" };
        if (fill)
            settings.push_back("ALLOCFILL=yes");
        const ChildResult result = runChild(program.string(), "heap-probe", settings);
        ASSERT_EQ(result.exitCode, 0u) << result.errors;
        // rfind with position 0 can match only at the start, so this asks whether the output
        // begins with the text.
        EXPECT_EQ(result.output.rfind(
                      fill ? "signature=1 fill=1 tracker=1\n" : "signature=1 fill=0 tracker=1\n", 0),
            0u)
            << result.output;
        // "child.bin" loses ".bin" and gains ".heapwatch", while the dot in "with.dot" stays
        // untouched. Cutting the path at a dot of the folder name would put the report elsewhere.
        auto report = readReport(FFolder / "with.dot" / "child.heapwatch");
        EXPECT_EQ(report["prefix"], (FFolder / "with.dot" / "child").string());
        EXPECT_EQ(report["allocations"], "1");
        EXPECT_EQ(report["releases"], "1");
        EXPECT_EQ(report["reports"], "1"); // at the program's end
        // The release fill is in place when the tracker hears of the release.
        EXPECT_EQ(report["markerFirst"], fill ? "221" : "17");
        // Checking the last byte as well as the first notices a fill that covers only part of the
        // block.
        EXPECT_EQ(report["markerLast"], fill ? "221" : "17");
        // Removed so that the second round cannot pass by reading the first round's report.
        fs::remove(FFolder / "with.dot" / "child.heapwatch");
    }
}

TEST_F(DebugHeapTrackerTest, RefusedAllocationsAreReported)
{
    const fs::path program = install(FFolder, "child", HEAPWATCH_STUB);
    const ChildResult result = runChild(program.string(), "heap-refused",
        { "HEAPWATCH=yes", "ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=0" });
    EXPECT_EQ(result.exitCode, 0u) << result.errors;
    EXPECT_EQ(readReport(FFolder / "child.heapwatch")["reports"], "3"); // two refusals, the end
}

TEST_F(DebugHeapTrackerTest, IncompleteTrackerIsNeverCalled)
{
    const fs::path program = install(FFolder, "child", HEAPWATCH_INCOMPLETE_STUB);
    const fs::path marker = FFolder / "called";
    // The settings carry the path of a marker file to the stub. The switch is on and the library
    // is there, yet tracker=0 is expected and the marker must not appear.
    const ChildResult result = runChild(
        program.string(), "heap-probe", { "HEAPWATCH=TRUE", "HEAPWATCH_STUB_MARKER=" + marker.string() });
    EXPECT_EQ(result.exitCode, 0u) << result.errors;
    EXPECT_EQ(result.output.rfind("signature=1 fill=0 tracker=0\n", 0), 0u) << result.output;
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(DebugHeapTrackerTest, TrackerIsNotLookedForAnywhereElse)
{
    // The library lies in the current folder and on the library search path, not beside
    // the program: it is not loaded.
    const fs::path program = install(FFolder / "program", "child", nullptr);
    fs::create_directories(FFolder / "elsewhere");
    fs::copy_file(HEAPWATCH_STUB, FFolder / "elsewhere" / DebugHeap::TrackerLibrary);
    // A library loaded by its bare name would be found through LD_LIBRARY_PATH, so this setting
    // catches a lookup that does not use the program's own folder.
    const ChildResult result = runChild(program.string(), "heap-probe",
        { "HEAPWATCH=1", "LD_LIBRARY_PATH=" + (FFolder / "elsewhere").string() },
        (FFolder / "elsewhere").string());
    EXPECT_EQ(result.exitCode, 0u) << result.errors;
    EXPECT_EQ(result.output.rfind("signature=1 fill=0 tracker=0\n", 0), 0u) << result.output;
    EXPECT_FALSE(fs::exists(FFolder / "program" / "child.heapwatch"));
}

TEST(DebugHeapTest, BlocksInThisProgramKeepAlignmentAndIdentity)
{
    // Distinct addresses can be demanded only while the blocks are all still held, since a
    // released address may be handed out again. That is why the releases come at the end.
    std::set<void*> seen;
    std::vector<void*> blocks;
    // Sizes 0, 7, 14 up to 294. Most are no multiple of 16, and even a block of size 0 needs an
    // address of its own.
    for (size_t size = 0; size < 300; size += 7) {
        void* block = DebugHeap::allocate(size);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << size;
        EXPECT_TRUE(seen.insert(block).second);
        blocks.push_back(block);
    }
    for (size_t alignment : { 32, 64, 256, 4096 }) {
        void* block = DebugHeap::allocate(100, alignment);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u) << alignment;
        blocks.push_back(block);
    }
    for (void* block : blocks)
        DebugHeap::release(block);
    // Releasing null must be accepted, as it is for delete.
    DebugHeap::release(nullptr);
}

TEST(DebugHeapTest, ImpossibleSizesAreRefused)
{
    try {
        (void)DebugHeap::allocate(SIZE_MAX);
        ADD_FAILURE() << "no exception";
    } catch (const std::bad_alloc& error) {
        // The text is checked too: the standard library's own exception would say "std::bad_alloc"
        // here.
        EXPECT_STREQ(error.what(), "bad allocation");
    }
    // Any extra room added to such a size wraps around: SIZE_MAX - 8 plus 16 is 7, and SIZE_MAX -
    // 100 plus 4096 is 3995. Without a check before the addition, a tiny block would be handed out
    // for a huge request.
    EXPECT_EQ(DebugHeap::tryAllocate(SIZE_MAX - 8), nullptr);
    EXPECT_EQ(DebugHeap::tryAllocate(SIZE_MAX - 100, 4096), nullptr);
}

// Called directly, release throws an exception that can be caught, whereas the child programs with
// the same damage end with SIGABRT.
TEST(DebugHeapTest, ReleaseReportsADamagedGuard)
{
    if (!DebugHeap::signatureEnabled())
        GTEST_SKIP() << "guards are switched off in this environment";
    // With 8 bytes asked for, block[8] is the first byte behind the block and block[-1] the last
    // one before it; both belong to the guards.
    auto* block = static_cast<uint8_t*>(DebugHeap::allocate(8));
    // Flipping all bits changes the byte whatever its value, and flipping them again restores it,
    // so the test need not know the guard's contents.
    block[8] ^= 0xFF;
    try {
        DebugHeap::release(block);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Buffer overflow(back)");
    }
    // The release that threw has not freed the block, so it can still be written to. The back
    // guard is repaired before the front one is damaged, which leaves one fault at a time.
    block[8] ^= 0xFF;
    block[-1] ^= 0xFF;
    try {
        DebugHeap::release(block);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Buffer overflow(front)");
    }
    block[-1] ^= 0xFF;
    // With both guards whole again the release goes through, and the block is freed once.
    DebugHeap::release(block);
}
