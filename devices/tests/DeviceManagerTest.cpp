// The device manager: empty lists until a rescan, image files added, found and removed by
// their normalised names, refused ranges, and image devices surviving a rescan.
#include "devices/src/DeviceManager.h"
#include "devices/src/VirtualDevice.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/BlockReader.h"

#include "devices/tests/DeviceTestFiles.h"
#include "foundation/tests/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

using namespace Devices;

namespace {

// Gives each test a new platform manager with empty lists and a folder for its images.
class DeviceManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // GoogleTest skips the test body after a fatal failure here, so the tests use FManager
        // without checking it.
        FManager = DeviceManager::create();
        ASSERT_NE(FManager, nullptr);
    }

    // Members are destroyed in reverse order, so the manager and its image devices go before the
    // folder that holds their files.
    ScratchFolder FFolder;
    std::unique_ptr<DeviceManager> FManager;
};

// No rescan has run, so the disks of the machine running the test do not show in the counts.
TEST_F(DeviceManagerTest, ListsAreEmptyUntilSomethingIsAdded)
{
    EXPECT_EQ(FManager->getPhysicalDeviceCount(), 0u);
    EXPECT_EQ(FManager->getLogicalDeviceCount(), 0u);
    EXPECT_EQ(FManager->getVirtualDeviceCount(), 0u);
    EXPECT_EQ(FManager->getPhysicalDevice(0), nullptr);
    EXPECT_EQ(FManager->getLogicalDevice(0), nullptr);
    EXPECT_EQ(FManager->getVirtualDevice(0), nullptr);
    EXPECT_EQ(FManager->findPhysicalDevice("PD:x"), nullptr);
    EXPECT_EQ(FManager->findLogicalDevice("LD:x"), nullptr);
    EXPECT_EQ(FManager->findVirtualDevice("x"), nullptr);
    // A null name is a legal question and simply finds nothing.
    EXPECT_EQ(FManager->findVirtualDevice(nullptr), nullptr);
    FManager->releaseBlockReader(nullptr);
    FManager->releaseBlockWriter(nullptr);

    // Dumping the manager must write no members, so the output may hold no '=' at all.
    std::ostringstream out;
    {
        // The inner block destroys the dumper before the stream is read, so that anything it
        // writes at its end is included.
        Log::ObjectDumper dumper(out);
        dumper.dumpObject(*FManager);
    }
    EXPECT_EQ(out.str().find('='), std::string::npos)
        << "a manager dumps as its type name alone: " << out.str();
}

TEST_F(DeviceManagerTest, ImagesAreListedInOrderOfAdditionAndFoundByExactName)
{
    const std::string first = FFolder / "first.img", second = FFolder / "second.img";
    writeFile(first, randomBytes(4096, 1));
    writeFile(second, randomBytes(8192, 2));
    // Equal begin and end offsets, here 0 and 0, stand for the whole file.
    ASSERT_EQ(FManager->addVirtualDevice(first.c_str(), 0, 0, 512), ErrorCodes::resOK);
    ASSERT_EQ(FManager->addVirtualDevice(second.c_str(), 0, 0, 512), ErrorCodes::resOK);

    ASSERT_EQ(FManager->getVirtualDeviceCount(), 2u);
    VirtualDevice* one = FManager->getVirtualDevice(0);
    VirtualDevice* two = FManager->getVirtualDevice(1);
    // Fatal checks, because both pointers are dereferenced below.
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(FManager->getVirtualDevice(2), nullptr);
    EXPECT_EQ(one->getFileName(), first);
    EXPECT_EQ(two->getFileName(), second);
    EXPECT_EQ(FManager->findVirtualDevice(second.c_str()), two);
    EXPECT_EQ(one->getManager(), FManager.get());

    std::string upper = second;
    // "second.img" has 10 characters, so this replaces just the 6 of "second" and leaves the
    // folder and extension as they were.
    upper.replace(upper.size() - 10, 6, "SECOND");
    EXPECT_EQ(FManager->findVirtualDevice(upper.c_str()), nullptr);

    // A second addition of the same name changes nothing.
    EXPECT_EQ(FManager->addVirtualDevice(first.c_str(), 0, 0, 4096), ErrorCodes::resInvalidParameter);
    // The refused addition asked for blocks of 4096 instead of 512: the name alone decides, and
    // the first device stays the same object.
    EXPECT_EQ(FManager->getVirtualDeviceCount(), 2u);
    EXPECT_EQ(FManager->getVirtualDevice(0), one);

    EXPECT_EQ(FManager->removeVirtualDevice(first.c_str()), ErrorCodes::resOK);
    EXPECT_EQ(FManager->getVirtualDeviceCount(), 1u);
    // Removal closes the gap: the second device moves from index 1 to 0, and pointers to it stay
    // valid.
    EXPECT_EQ(FManager->getVirtualDevice(0), two);
    EXPECT_EQ(FManager->removeVirtualDevice(first.c_str()), ErrorCodes::resNotFound);
    EXPECT_EQ(FManager->removeVirtualDevice(nullptr), ErrorCodes::resNotFound);
}

TEST_F(DeviceManagerTest, NamesAreKnownByTheirNormalisedSeparators)
{
    std::filesystem::create_directory(FFolder.path() / "cards");
    const std::string image = FFolder / "cards/card.img";
    writeFile(image, randomBytes(1024, 3));
    // The name on disk is "cards/card.img"; this one has a single backslash, then a doubled one,
    // so both conversion and collapsing are tested.
    const std::string windowsStyle = FFolder.path().string() + "\\cards\\\\card.img";
    ASSERT_EQ(FManager->addVirtualDevice(windowsStyle.c_str(), 0, 0, 512), ErrorCodes::resOK);

    VirtualDevice* device = FManager->findVirtualDevice(image.c_str());
    ASSERT_NE(device, nullptr);
    // The identifier is the normalised name, not the text that was passed in.
    EXPECT_EQ(device->getIdentifier(), image);
    EXPECT_TRUE(device->isReady());
    const std::string doubled = FFolder.path().string() + "//cards//card.img";
    // Normalising comes before the search for duplicates, so the doubled slashes name the device
    // already listed. Removal below accepts the same spelling.
    EXPECT_EQ(FManager->addVirtualDevice(doubled.c_str(), 0, 0, 512), ErrorCodes::resInvalidParameter);
    EXPECT_EQ(FManager->removeVirtualDevice(doubled.c_str()), ErrorCodes::resOK);
    EXPECT_EQ(FManager->getVirtualDeviceCount(), 0u);
}

TEST_F(DeviceManagerTest, ImageDevicesSurviveARescan)
{
    const std::string image = FFolder / "image.img";
    writeFile(image, randomBytes(2048, 4));
    ASSERT_EQ(FManager->addVirtualDevice(image.c_str(), 0, 0, 512), ErrorCodes::resOK);
    // Kept to show that the rescan leaves the very same object in the list, not an equal new one.
    VirtualDevice* before = FManager->getVirtualDevice(0);

    // This scans the real machine, so nothing is assumed about the disks and volumes it finds.
    EXPECT_EQ(FManager->rescanDevices(), ErrorCodes::resOK);
    EXPECT_EQ(FManager->getVirtualDeviceCount(), 1u);
    EXPECT_EQ(FManager->getVirtualDevice(0), before);
    // 2048 bytes in blocks of 512 make 4; reading it through the old pointer shows that the device
    // still works.
    EXPECT_EQ(before->getBlockCount(), 4u);
}

// One addition that must be refused; the name becomes part of the test's name.
struct RefusedCase {
    const char* name;
    // Null passes a null name, which is a case apart from the empty one.
    const char* file; // "%" is the 1000-byte image
    uint64_t begin;
    uint64_t end;
    uint32_t blockSize;
};

// clang-format off
const RefusedCase RefusedCases[] = {
    { "BlockSizeZero",        "%",   0,    0,    0 },
    { "EndBeforeBegin",       "%",   4096, 512,  512 },
    { "NoName",               nullptr, 0,  0,    512 },
    { "EmptyName",            "",    0,    0,    512 },
    { "WholeFileFromPastEnd", "%",   5000, 5000, 512 }, // the file ends at 1000
};
// clang-format on

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

// Stands apart from DeviceManagerTest, so its test makes its own folder and manager.
class DeviceManagerRefusalTest : public testing::TestWithParam<RefusedCase> { };

// In the case starting at 5000, begin equals end and so means up to the file's end; that is 1000,
// which leaves a range ending before it begins.
TEST_P(DeviceManagerRefusalTest, RefusesAndAddsNothing)
{
    const RefusedCase& c = GetParam();
    ScratchFolder folder;
    const std::string image = folder / "image.img";
    writeFile(image, randomBytes(1000, 5));
    const auto manager = DeviceManager::create();
    // A std::string cannot be built from null, so null becomes an empty text here and the next
    // call passes null itself.
    const std::string name = c.file && std::string(c.file) == "%" ? image : std::string(c.file ? c.file : "");
    EXPECT_EQ(manager->addVirtualDevice(c.file ? name.c_str() : nullptr, c.begin, c.end, c.blockSize),
        ErrorCodes::resInvalidParameter);
    EXPECT_EQ(manager->getVirtualDeviceCount(), 0u);
}

// GoogleTest accepts only letters, digits and underscores in these names, and each must be unique
// within the suite.
INSTANTIATE_TEST_SUITE_P(Cases, DeviceManagerRefusalTest, testing::ValuesIn(RefusedCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceManagerTest, MissingFileMakesADeviceThatIsNotReady)
{
    const std::string missing = FFolder / "missing.img";
    // A missing file is no reason for refusal: the device is listed and reports its state through
    // isReady.
    ASSERT_EQ(FManager->addVirtualDevice(missing.c_str(), 0, 0, 512), ErrorCodes::resOK);
    // The second name differs because a repeated one would be refused.
    ASSERT_EQ(FManager->addVirtualDevice((missing + "2").c_str(), 0, 4096, 512), ErrorCodes::resOK);
    VirtualDevice* whole = FManager->getVirtualDevice(0);
    VirtualDevice* ranged = FManager->getVirtualDevice(1);
    EXPECT_FALSE(whole->isReady());
    EXPECT_EQ(whole->getBlockCount(), 0u);
    // With no file to measure, the end stays at the 0 that was passed.
    EXPECT_EQ(whole->getEndOffset(), 0u);
    EXPECT_FALSE(ranged->isReady());
    // The explicit range gives a size without the file: 4096 / 512 = 8 blocks, so a block count
    // above 0 does not mean ready.
    EXPECT_EQ(ranged->getBlockCount(), 8u);

    std::unique_ptr<Utils::BlockReader> reader;
    EXPECT_EQ(whole->openBlockReader(reader), ErrorCodes::resNotReady);
    EXPECT_EQ(ranged->openBlockReader(reader), ErrorCodes::resNotReady);
    // Both failed calls shared this pointer, and neither may have set it.
    EXPECT_EQ(reader, nullptr);
}

} // namespace
