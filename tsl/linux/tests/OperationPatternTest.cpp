// The operation model and the diagnostics' and benchmarks' run: names, ids and the status
// variables; the three orders and the random permutation; regions, steps and clamped
// parameters; and whole runs over a file standing in for a device, one that fails in the
// middle included.
#include "tsl/src/Operation/OperationDiagnosticSequentialRead.h"
#include "tsl/src/Operation/OperationPatternIO.h"
#include "tsl/src/Operation/PatternOperations.h"
#include "tsl/src/Operation/PatternRandom.h"
#include "tsl/src/Operation/RandomPermutation.h"
#include "tsl/src/TSLPhysicalDevice.h"
#include "tsl/tests/FakeDevices.h"

#include "application/src/VariableSet.h"
#include "foundation/tests/LogCapture.h"
#include "foundation/tests/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <unistd.h>

using namespace TSL;

namespace {

std::string variable(const Translation::VariableSet& variables, const std::string& name)
{
    return variables.has(name) ? variables.get(name) : "<none>";
}

TEST(OperationModelTest, NamesOfKindsStatesAndCategories)
{
    struct Row {
        int32_t kind;
        const char* name;
        const char* ioType;
        const char* category;
    };
    // The last two rows lie outside the known kinds on either side: they have no name and no
    // category, and they count as writes, so an unknown kind is never taken for a read.
    const Row rows[] = {
        { 0, "DiagnosticSequentialRead", "Read", "Diagnostic" },
        { 5, "DiagnosticButterflyWrite", "Write", "Diagnostic" },
        { 7, "BenchmarkRandomRead", "Read", "Benchmark" },
        { 11, "BenchmarkButterflyWrite", "Write", "Benchmark" },
        { 12, "RepairBackup", "Read", "Repair" },
        { 13, "RepairWipe", "Write", "Repair" },
        { 15, "RepairRestore", "Write", "Repair" },
        { 16, "", "Write", "" },
        { -1, "", "Write", "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        const auto kind = EOperationKind(row.kind);
        EXPECT_STREQ(operationKindName(kind), row.name);
        EXPECT_STREQ(isWriteOperation(kind) ? "Write" : "Read", row.ioType);
        EXPECT_STREQ(operationCategoryName(kind), row.category);
    }
    EXPECT_STREQ(operationStateName(osFinalizing), "Finalizing");
    // Values past the last state or file system answer an empty string, not a null pointer.
    EXPECT_STREQ(operationStateName(EOperationState(6)), "");
    EXPECT_STREQ(fileSystemName(ffsNTFS), "NTFS");
    EXPECT_STREQ(fileSystemName(EFormatFileSystem(2)), "");
}

TEST(OperationModelTest, IdsCountUpAndStatusExportsItsVariables)
{
    OperationDiagnosticSequentialRead first("disk");
    OperationDiagnosticSequentialRead second("disk");
    // "ID" and five more characters that are read as a number, for example ID00041 followed by
    // ID00042. Only the difference is checked, because operations made earlier in the same process
    // have already used up numbers.
    ASSERT_EQ(first.getID().size(), 7u);
    EXPECT_EQ(first.getID().substr(0, 2), "ID");
    EXPECT_EQ(std::stoi(second.getID().substr(2)), std::stoi(first.getID().substr(2)) + 1);

    Translation::VariableSet variables;
    first.getStatus().exportVariables(variables);
    EXPECT_EQ(variable(variables, "OperationStatusState"), "Pending");
    EXPECT_EQ(variable(variables, "OperationStatusResult"), "resOK");
    EXPECT_EQ(variable(variables, "OperationStatusProgressPercent"), "0");

    struct Row {
        float progress;
        const char* percent;
    };
    // The percentage is cut, not rounded, so 0.995 shows 99 and 100 is kept for a finished run.
    // 0.29f is stored slightly below 0.29: multiplied as a double and cut it would give 28, while
    // the float product rounds to 29.
    for (const Row& row : { Row { 0.995f, "99" }, Row { 1.0f, "100" }, Row { 0.29f, "29" } }) {
        OperationStatus status;
        status.FProgress = row.progress;
        status.FElapsed = 2500000;
        status.FState = osFailed;
        status.FResult = ErrorCodes::resIOError;
        status.exportVariables(variables);
        EXPECT_EQ(variable(variables, "OperationStatusProgressPercent"), row.percent) << row.progress;
    }
    // The set is reused, so these are the values of the last round, and Failed has replaced the
    // Pending exported earlier. Smaller units are cut off: 2500000 microseconds are 2500
    // milliseconds and 2 whole seconds.
    EXPECT_EQ(variable(variables, "OperationStatusUSElapsed"), "2500000");
    EXPECT_EQ(variable(variables, "OperationStatusMSElapsed"), "2500");
    EXPECT_EQ(variable(variables, "OperationStatusSecondsElapsed"), "2");
    EXPECT_EQ(variable(variables, "OperationStatusState"), "Failed");
    EXPECT_EQ(variable(variables, "OperationStatusResult"), "resIOError");

    // Adds the operation's own variables to the same set. No parameter has been set, so one pass
    // and one block per operation are the defaults.
    first.describe(variables);
    EXPECT_EQ(variable(variables, "OperationName"), "DiagnosticSequentialRead");
    EXPECT_EQ(variable(variables, "OperationIOType"), "Read");
    EXPECT_EQ(variable(variables, "OperationCategory"), "Diagnostic");
    EXPECT_EQ(variable(variables, "OperationPassCount"), "1");
    EXPECT_EQ(variable(variables, "OperationBlocksPerOperation"), "1");
}

TEST(AccessOrderTest, GeneratorButterflyAndPrimes)
{
    // Fixes the exact sequence for seed 1. The random orders draw on this generator, so changing
    // it would change the order that a given seed produces.
    PatternRandom::seed(1);
    std::vector<int32_t> drawn;
    for (int i = 0; i < 5; ++i)
        drawn.push_back(PatternRandom::next());
    EXPECT_EQ(drawn, (std::vector<int32_t> { 41, 18467, 6334, 26500, 19169 }));

    // The butterfly takes blocks from the front and the back in turn and closes in on the middle.
    // With 5 steps that is 0, 4, 1, 3 and then the middle one, 2, which has no partner.
    const struct {
        uint64_t n;
        std::vector<uint64_t> order;
    } butterflies[] = {
        { 1, { 0 } },
        { 2, { 0, 1 } },
        { 4, { 0, 3, 1, 2 } },
        { 5, { 0, 4, 1, 3, 2 } },
    };
    for (const auto& row : butterflies) {
        auto operation = createPatternOperation(okDiagnosticButterflyRead, "disk");
        // The order needs only the step count: reset and next work here without prepare or a
        // device.
        operation->reset(row.n);
        std::vector<uint64_t> order;
        for (uint64_t i = 0; i < row.n; ++i)
            order.push_back(operation->next());
        EXPECT_EQ(order, row.order) << row.n;
    }

    // Answers the value itself if it is a prime from 5 on, otherwise the next one up. Small values
    // are special: 0 and 1 give 1, and 2 and 3 give 5 although they are prime. 25 and 121 are
    // squares of primes, which a divisor search that stops just short of the root would let
    // through, and the last pair needs more than 32 bits.
    const std::pair<uint64_t, uint64_t> primes[]
        = { { 0, 1 }, { 1, 1 }, { 2, 5 }, { 3, 5 }, { 4, 5 }, { 5, 5 }, { 6, 7 }, { 7, 7 }, { 9, 11 },
              { 25, 29 }, { 27, 29 }, { 29, 29 }, { 121, 127 }, { 4294967296u, 4294967311u } };
    for (const auto& [value, prime] : primes)
        EXPECT_EQ(RandomPermutation::nextPrime(value), prime) << value;
}

TEST(AccessOrderTest, RandomOrderIsAPermutationEndingInZero)
{
    RandomPermutation permutation;
    permutation.reset(3);
    // The modulus must exceed the count: modulo 5 there are four non-zero residues, which less one
    // are 0 to 3, enough to cover 0 to 2 with one value to skip.
    ASSERT_EQ(permutation.modulus(), 5u);
    // 2 generates 2, 4, 3, 1 modulo 5: less one 1, 3 (skipped), 2, 0.
    permutation.setStride(2);
    EXPECT_EQ(permutation.next(), 1u);
    EXPECT_EQ(permutation.next(), 2u);
    // Zero comes last because the powers of the stride return to 1 only after running through all
    // the other residues, and 1 less one is 0.
    EXPECT_EQ(permutation.next(), 0u);

    for (uint32_t seed : { 1u, 77u }) {
        PatternRandom::seed(seed);
        for (uint64_t n = 1; n <= 5000; ++n) {
            permutation.reset(n);
            // A stride that is not a primitive root would go round a shorter cycle and repeat.
            // Modulo 5, for example, 4 gives only 4 and 1.
            ASSERT_TRUE(RandomPermutation::isPrimitiveRoot(permutation.stride(), permutation.modulus())) << n;
            // n values, all below n and none seen twice, must be every value from 0 to n - 1
            // exactly once.
            std::vector<bool> seen(n);
            uint64_t last = 0;
            for (uint64_t i = 0; i < n; ++i) {
                last = permutation.next();
                ASSERT_LT(last, n) << n;
                ASSERT_FALSE(seen[last]) << n << " repeats " << last;
                seen[last] = true;
            }
            // Holds for every count, 1 included, where zero is the only value.
            ASSERT_EQ(last, 0u) << n;
        }
    }

    // One seed gives one order.
    PatternRandom::seed(5);
    permutation.reset(100000);
    const uint64_t first = permutation.stride();
    PatternRandom::seed(5);
    permutation.reset(100000);
    EXPECT_EQ(permutation.stride(), first);

    // Beyond 2^32 steps the multiplier is drawn from the whole range and the walk stays below n.
    const uint64_t huge = (uint64_t(1) << 33) + 12345;
    // About half of the strides possible here lie above 2^32, so eight draws that all stay below
    // would point to a generator range that is too small. The seed set above makes the draws the
    // same on every run.
    bool above32 = false;
    for (int i = 0; i < 8; ++i) {
        permutation.reset(huge);
        above32 |= permutation.stride() > (uint64_t(1) << 32);
    }
    EXPECT_TRUE(above32);
    EXPECT_GT(permutation.modulus(), huge);
    EXPECT_TRUE(RandomPermutation::isPrimitiveRoot(permutation.stride(), permutation.modulus()));
    // The whole walk is far too long to follow, so a set checks the first 1000 values for repeats.
    // Two residues of this size can have a product beyond 2^64, so the step has to reduce it
    // without losing the upper bits.
    std::set<uint64_t> values;
    for (int i = 0; i < 1000; ++i) {
        const uint64_t value = permutation.next();
        EXPECT_LT(value, huge);
        values.insert(value);
    }
    EXPECT_EQ(values.size(), 1000u);
}

// The random order of diagnostics and benchmarks must jump over the whole region: a walk that
// reduces to a small constant stride measures sequential speed.
TEST(AccessOrderTest, RandomOrderJumpsOverTheWholeRegion)
{
    // Powers of two, two primes (65521 and 100003), and 6400, the number of requests in a 200 MiB
    // benchmark with 64 blocks of 512 bytes each.
    const uint64_t counts[] = { 1u << 11, 1u << 15, 1u << 16, 1u << 17, 1u << 20, 6400, 65521, 100003 };
    RandomPermutation permutation;
    for (uint64_t n : counts) {
        for (uint32_t seed : { 1u, 35u, 1000u }) {
            PatternRandom::seed(seed);
            permutation.reset(n);
            std::vector<bool> seen(n);
            // Indexed by the distance between two successive values. These differ and are below n,
            // so the distance is 1 to n - 1 and fits.
            std::vector<bool> jumpSeen(n);
            uint64_t adjacent = 0, far = 0, jumps = 0, previous = 0;
            for (uint64_t i = 0; i < n; ++i) {
                const uint64_t value = permutation.next();
                ASSERT_LT(value, n);
                ASSERT_FALSE(seen[value]) << n << " repeats " << value;
                seen[value] = true;
                // The first value has no predecessor to measure from.
                if (i > 0) {
                    // The values are unsigned, so the smaller is taken from the larger to keep the
                    // difference from wrapping.
                    const uint64_t jump = value > previous ? value - previous : previous - value;
                    adjacent += jump == 1;
                    far += jump > n / 8;
                    // Counts each distance once, when it first appears, so jumps is the number of
                    // different distances in the walk.
                    jumps += !jumpSeen[jump];
                    jumpSeen[jump] = true;
                }
                previous = value;
            }
            // Fewer than one step in a hundred may go to a neighbouring block: for 2048 values at
            // most 20.
            EXPECT_LT(adjacent * 100, n) << n << " seed " << seed;
            // Jumps of a uniform walk exceed n/8 in about three of four steps.
            EXPECT_GT(far * 2, n) << n << " seed " << seed;
            // More than n / 4 different distances are needed. A walk with a constant stride s has
            // only two, s and n - s where it wraps, and would fail here even if its jumps were
            // long.
            EXPECT_GT(jumps * 4, n) << n << " seed " << seed;
        }
    }
}

// A fake disk of the given geometry behind the program's wrapper.
struct FakeDisk {
    explicit FakeDisk(uint64_t blocks, uint32_t blockSize = 512)
    {
        // The same identifier that the tests pass to createPatternOperation.
        FDisk.FIdentifier = "disk";
        FDisk.FBlockCount = blocks;
        FDisk.FBlockSize = blockSize;
    }
    FakeDevices::Disk FDisk;
    // Holds the address of FDisk, so FDisk has to be declared first. The wrapper is built before
    // the constructor body fills in the geometry, so the sizes must be read from the disk later,
    // when they are asked for.
    TSLPhysicalDevice FWrapper { &FDisk };
};

// Sets the static settle time to 0 around each test. TearDown also runs after a failed assertion,
// so the tests that follow find it at 100 again.
class PatternRunTest : public ::testing::Test {
protected:
    void SetUp() override { OperationPatternIO::setSettleMilliseconds(0); }
    void TearDown() override { OperationPatternIO::setSettleMilliseconds(100); }
};

TEST_F(PatternRunTest, RegionsStepsAndClampedParameters)
{
    // One case: the parameters as a caller sets them, then the region and the steps that prepare
    // must make of them.
    struct Row {
        const char* name;
        EOperationKind kind;
        uint64_t blocks;
        uint32_t blocksPer;
        int32_t maxMB;
        float start;
        // Region start and length are in blocks and steps are whole requests: 1000 blocks at 16 a
        // request make 62 steps and a region of 992, with the last 8 blocks left alone.
        uint64_t regionStart, regionLength, steps;
        // As many requests as fit into 1024 blocks: 64 of 16 blocks, 16 of 64, or a single one of
        // 1024.
        uint32_t stepsPerTick;
    };
    // 200 MiB are 409600 blocks of 512 bytes. A start is rounded down to a whole request, so half
    // of 1000000 becomes 7812 * 64 = 499968, and it is pulled back where the region would pass the
    // end, as with 0.99 and 1.5. Not a number counts as 0. A request size of 0 or 2000 becomes 32,
    // and a negative size limit becomes 1 MiB.
    const Row rows[] = {
        { "diagnostic, whole requests", okDiagnosticSequentialRead, 10000, 16, 0, 0, 0, 10000, 625, 64 },
        { "diagnostic, remainder left", okDiagnosticRandomWrite, 1000, 16, 0, 0, 0, 992, 62, 64 },
        { "200 MiB benchmark", okBenchmarkSequentialRead, 1000000, 1, 200, 0, 0, 409600, 409600, 1024 },
        { "benchmark on a smaller device", okBenchmarkButterflyRead, 1000, 16, 200, 0, 0, 992, 62, 64 },
        { "start at half", okBenchmarkSequentialWrite, 1000000, 64, 1, 0.5f, 499968, 2048, 32, 16 },
        { "start near the end", okBenchmarkButterflyWrite, 1000000, 64, 200, 0.99f, 1000000 - 409600, 409600,
            6400, 16 },
        { "random ignores the start", okBenchmarkRandomRead, 1000000, 1024, 1, 0.5f, 0, 2048, 2, 1 },
        { "0 blocks a request", okDiagnosticSequentialRead, 1000, 0, 0, 0, 0, 992, 31, 32 },
        { "2000 blocks a request", okDiagnosticSequentialRead, 1000, 2000, 0, 0, 0, 992, 31, 32 },
        { "no MiB", okBenchmarkSequentialRead, 100000, 1, -5, 0, 0, 2048, 2048, 1024 },
        { "start beyond the end", okBenchmarkSequentialRead, 100000, 1, 1, 1.5f, 97952, 2048, 2048, 1024 },
        { "start not a number", okBenchmarkSequentialRead, 100000, 1, 1, NAN, 0, 2048, 2048, 1024 },
        { "empty device", okDiagnosticSequentialRead, 0, 16, 0, 0, 0, 0, 0, 64 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeDisk disk(row.blocks);
        auto operation = createPatternOperation(row.kind, "disk");
        operation->FBlocksPerOperation = row.blocksPer;
        operation->FMaxMB = row.maxMB;
        operation->FStartPosition = row.start;
        operation->FMaxSeconds = -3;
        // An empty device is no error: prepare succeeds and leaves a run of zero steps.
        ASSERT_EQ(operation->prepare(&disk.FWrapper), ErrorCodes::resOK);
        EXPECT_EQ(operation->getRegionStart(), row.regionStart);
        EXPECT_EQ(operation->getBlockCount(), row.regionLength);
        EXPECT_EQ(operation->getStepCount(), row.steps);
        EXPECT_EQ(operation->getStepsPerTick(), row.stepsPerTick);
        // prepare writes the clamped value back into the public field, so -3 reads as 0
        // afterwards.
        EXPECT_EQ(operation->FMaxSeconds, 0);
        // Whatever the parameters, the region must end within the device, since the write kinds
        // overwrite all of it.
        EXPECT_LE(operation->getRegionStart() + operation->getBlockCount(), row.blocks);
        Translation::VariableSet variables;
        operation->describe(variables);
        // After prepare the description gives the length of the region, not the size of the
        // device.
        EXPECT_EQ(variable(variables, "OperationBlockCount"), std::to_string(row.regionLength));
        operation->finish();
    }
}

// A file standing in for the device: the operations read and write it through a descriptor
// as they would a node the guard opened.
class DeviceFile {
public:
    DeviceFile(const std::string& path, const std::string& bytes)
        : FPath(path)
    {
        // The stream is a temporary and is closed by the end of the statement, so all bytes are in
        // the file before it is opened again for reading and writing.
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        FHandle = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    ~DeviceFile()
    {
        if (FHandle >= 0)
            ::close(FHandle);
    }
    int handle() const { return FHandle; }
    // Reads through a stream of its own, by path, so the file position of the operation's
    // descriptor is not moved.
    std::string contents() const
    {
        std::ifstream in(FPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string FPath;
    int FHandle = -1;
};

// Runs the operation as the thread does: Running, ticks until it wants no more.
OperationStatus run(OperationPatternIO& operation, int handle, int* ticks = nullptr)
{
    // Expects a prepared operation and does not call finish; that is left to the caller.
    OperationStatus status = operation.getStatus();
    status.FState = osRunning;
    operation.setStatus(status);
    int count = 0;
    while (operation.tick(handle))
        ++count;
    // The loop counts only the ticks that ask for another, so the final one, which answers false,
    // is added here.
    if (ticks)
        *ticks = count + 1;
    return operation.getStatus();
}

TEST_F(PatternRunTest, TicksMoveAThousandAndTwentyFourBlocks)
{
    ScratchFolder scratch;
    const std::string bytes(10000 * 512, '\x5A');
    DeviceFile device(scratch / "disk", bytes);
    // prepare takes the size from this fake disk while reads go to the file, so the two must agree
    // on 10000 blocks.
    FakeDisk disk(10000);
    auto operation = createPatternOperation(okDiagnosticSequentialRead, "disk");
    operation->FBlocksPerOperation = 16;
    ASSERT_EQ(operation->prepare(&disk.FWrapper), ErrorCodes::resOK);
    int ticks = 0;
    const OperationStatus status = run(*operation, device.handle(), &ticks);
    // 625 requests at 64 a tick are nine full ticks and a tenth with the remaining 49. The tenth
    // already answers false, so no empty tick follows.
    EXPECT_EQ(ticks, 10);
    EXPECT_EQ(status.FState, osFinalizing);
    EXPECT_EQ(status.FResult, ErrorCodes::resOK);
    // At the end the current sector is one past the last block read.
    EXPECT_EQ(status.FCurrentSector, 10000u);
    EXPECT_EQ(status.FIOByteCount, 10000u * 512);
    EXPECT_FLOAT_EQ(status.FProgress, 1.0f);
    operation->finish();
}

TEST_F(PatternRunTest, WritesLeaveOneBufferInBlockZeroAndTheRegionOnly)
{
    for (const EOperationKind kind :
        { okDiagnosticSequentialWrite, okDiagnosticRandomWrite, okDiagnosticButterflyWrite,
            okBenchmarkSequentialWrite, okBenchmarkRandomWrite, okBenchmarkButterflyWrite }) {
        SCOPED_TRACE(operationKindName(kind));
        ScratchFolder scratch;
        const uint64_t blocks = 4096; // 2 MiB of 512-byte blocks
        const std::string before(blocks * 512, '\xEE');
        // 0xEE lies above the buffer's range of 0 to 127, so an untouched block cannot be mistaken
        // for a written one.
        DeviceFile device(scratch / "disk", before);
        FakeDisk disk(blocks);
        auto operation = createPatternOperation(kind, "disk");
        operation->FBlocksPerOperation = 64;
        operation->FMaxMB = 1;
        operation->FStartPosition = 0.25f;
        ASSERT_EQ(operation->prepare(&disk.FWrapper), ErrorCodes::resOK);
        // prepare has filled the buffer by now. The copy is taken before the run, so the check
        // below also shows that the run writes the buffer as it was prepared.
        const std::string pattern(reinterpret_cast<const char*>(operation->getBuffer()), 64 * 512);
        for (const char byte : pattern)
            ASSERT_LT(uint8_t(byte), 128);
        const uint64_t regionStart = operation->getRegionStart();
        const uint64_t regionLength = operation->getBlockCount();
        const OperationStatus status = run(*operation, device.handle());
        operation->finish();
        EXPECT_EQ(status.FResult, ErrorCodes::resOK);
        EXPECT_EQ(status.FState, osFinalizing);

        const std::string after = device.contents();
        ASSERT_EQ(after.size(), before.size());
        EXPECT_EQ(after.substr(0, 512), pattern.substr(0, 512)) << "block 0";
        for (uint64_t block = 1; block < blocks; ++block) {
            // The region's end is exclusive. For a region that starts at 1024, block 1090 is 66
            // blocks in and must hold the buffer's block 66 % 64 = 2. Outside, any 512 bytes of
            // before will do, since they are all alike.
            const bool inRegion = block >= regionStart && block < regionStart + regionLength;
            const std::string expected
                = inRegion ? pattern.substr((block - regionStart) % 64 * 512, 512) : before.substr(0, 512);
            ASSERT_EQ(after.substr(block * 512, 512), expected) << "block " << block;
        }
    }
}

#ifdef BAD_SECTOR_FS
TEST_F(PatternRunTest, AFailingReadEndsTheRunAtTheLastWholeRequest)
{
    if (::access("/dev/fuse", F_OK) != 0 || ::geteuid() != 0)
        GTEST_SKIP() << "serving the failing device needs /dev/fuse and root";
    ScratchFolder scratch;
    const uint64_t blocks = 10000;
    const std::string image = scratch / "disk.img";
    std::ofstream(image, std::ios::binary).write(std::string(blocks * 512, '\x11').data(), blocks * 512);
    // Eight unreadable blocks, 5500 to 5507, in the middle of the sixth request of 1000 blocks.
    const uint64_t bad = 5500 * 512;
    const std::string mountPoint = scratch / "fuse";
    ::mkdir(mountPoint.c_str(), 0700);
    const std::string command = std::string(BAD_SECTOR_FS) + " '" + image + "' " + std::to_string(bad) + "-"
        + std::to_string(bad + 4096) + " '" + mountPoint + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Declared after the scratch folder and so destroyed before it: the mount is gone by the time
    // the folder is removed, also when an assertion ends the test early.
    struct Unmount {
        std::string point;
        ~Unmount() { (void)std::system(("fusermount3 -u '" + point + "'").c_str()); }
    } unmount { mountPoint };
    const int handle = ::open((mountPoint + "/disk").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(handle, 0);

    FakeDisk disk(blocks);
    // Has to exist before the run, because the failed read is looked up in the lines it collects.
    LogTest::LogCapture capture;
    auto operation = createPatternOperation(okDiagnosticSequentialRead, "disk");
    // Only one request of 1000 blocks fits into a tick's 1024, so the run fails in its sixth tick.
    operation->FBlocksPerOperation = 1000;
    ASSERT_EQ(operation->prepare(&disk.FWrapper), ErrorCodes::resOK);
    const OperationStatus status = run(*operation, handle);
    operation->finish();
    ::close(handle);
    EXPECT_EQ(status.FState, osFailed);
    EXPECT_EQ(status.FResult, ErrorCodes::resIOError);
    // The five requests before the failure count in full, 5000 blocks or 2560000 bytes. Nothing of
    // the sixth is added, although its first 500 blocks lie before the unreadable range.
    EXPECT_EQ(status.FCurrentSector, 5000u);
    EXPECT_EQ(status.FIOByteCount, 5000u * 512);
    bool logged = false;
    // The log names the whole request in bytes: offset 5000 * 512 = 2560000 and length 1000 * 512
    // = 512000.
    for (const std::string& line : capture.lines())
        logged = logged || line.find("Read 2560000,512000: 1117") != std::string::npos;
    EXPECT_TRUE(logged);
}
#endif

} // namespace
