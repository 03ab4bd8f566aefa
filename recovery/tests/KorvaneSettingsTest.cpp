// The facade's settings, busy checks and device lists, and the exact lines with which a scan
// refuses range and block settings that do not fit the device.
#include "recovery/src/Korvane.h"

#include "foundation/tests/LogCapture.h"
#include "recovery/bench/ImageDeviceManager.h"
#include "recovery/src/DeviceRef.h"
#include "recovery/src/KorvaneImpl.h"
#include "recovery/tests/EngineTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace EngineTest;
using ErrorCodes::EResult;

namespace {

// Drives the recovery engine against in-memory images, so its settings and device lists can be
// checked without real disks. Settings are checked in two stages: the setters judge values by
// themselves, and fixScanParameters later judges them against a concrete device. Devices reach the
// engine through a manager: a test adds an image to it, and rescanDevices then turns what the
// manager lists into entries. The manager and images are held by pointer, so they are declared
// before the engine and outlive it.
struct RangeCase {
    uint32_t BlockSize;
    uint64_t Begin;
    uint64_t End;
    EResult Expected;
};

/// An engine over one in-memory image of the given blocks.
struct Engine {
    // The image holds blocks * 512 zero bytes. The device has to be added before the rescan,
    // because the engine lists nothing until it has rescanned.
    explicit Engine(uint64_t blocks)
        : Device("memory.img", std::vector<uint8_t>(blocks * 512, 0))
    {
        Manager.addExtraVirtualDevice(&Device);
        EXPECT_EQ(Korvane.rescanDevices(), ErrorCodes::resOK);
    }
    // Looks the entry up by the identifier given to the image in the constructor; a null result
    // would mean that the rescan there did not list it.
    KN::DeviceRef* entry() { return Korvane.findVirtualDevice("memory.img"); }

    // The order of these members matters: Korvane is built from the address of Manager, and being
    // declared last it is destroyed first, while the manager and the image still exist.
    ImageDeviceManager Manager;
    FaultyImageDevice Device;
    KN::Korvane Korvane { &Manager };
};

} // namespace

TEST(KorvaneSettingsTest, SettersValidateTheirValues)
{
    ImageDeviceManager manager;
    KN::Korvane engine(&manager);
    EXPECT_EQ(engine.getCacheMemoryLimit(), 1073741824u);
    // 524287 is one below the smallest accepted limit of 524288 bytes (512 KiB). A refused value
    // must leave the former limit, here 1 GiB, in place.
    EXPECT_EQ(engine.setCacheMemoryLimit(524287), ErrorCodes::resInvalidParameter);
    EXPECT_EQ(engine.getCacheMemoryLimit(), 1073741824u);
    EXPECT_EQ(engine.setCacheMemoryLimit(524288), ErrorCodes::resOK);
    EXPECT_EQ(engine.getCacheMemoryLimit(), 524288u);
    EXPECT_EQ(engine.setIOLimit(7), ErrorCodes::resOK);
    EXPECT_EQ(engine.getIOLimit(), 7u);
    EXPECT_EQ(engine.getWriterThreadCount(), 1u) << "the program's road writes with one thread";
    // Both sides of the range are probed: 0 and 17 are refused, 16 is still accepted. The accepted
    // 3 comes last, so the getter below must return 3.
    for (const auto& [count, expected] : { std::pair { 0u, ErrorCodes::resInvalidParameter },
             std::pair { 17u, ErrorCodes::resInvalidParameter }, std::pair { 16u, ErrorCodes::resOK },
             std::pair { 3u, ErrorCodes::resOK } })
        EXPECT_EQ(engine.setWriterThreadCount(count), expected) << count;
    EXPECT_EQ(engine.getWriterThreadCount(), 3u);

    // Without a block size, begin and end must both be 0. With one, 0 and 0 leave the range open,
    // while otherwise the end must lie above the begin: 10 to 10 is empty, 11 to 10 is reversed,
    // and 5 to 0 is not read as "from 5 to the end".
    const RangeCase ranges[] {
        { 0, 0, 0, ErrorCodes::resOK },
        { 0, 5, 0, ErrorCodes::resInvalidParameter },
        { 0, 0, 5, ErrorCodes::resInvalidParameter },
        { 4096, 5, 0, ErrorCodes::resInvalidParameter },
        { 4096, 10, 10, ErrorCodes::resInvalidParameter },
        { 4096, 11, 10, ErrorCodes::resInvalidParameter },
        { 4096, 0, 0, ErrorCodes::resOK },
        { 4096, 8, 16, ErrorCodes::resOK },
    };
    for (const RangeCase& c : ranges)
        EXPECT_EQ(engine.setScanRange(c.BlockSize, c.Begin, c.End), c.Expected)
            << c.BlockSize << " " << c.Begin << " " << c.End;

    // The end offset is exclusive, so 3 to 3 would cover nothing and is refused like the reversed
    // 4 to 3.
    EXPECT_EQ(engine.setSectorOffsets(3, 3), ErrorCodes::resInvalidParameter);
    EXPECT_EQ(engine.setSectorOffsets(4, 3), ErrorCodes::resInvalidParameter);
    EXPECT_EQ(engine.setSectorOffsets(0, 512), ErrorCodes::resOK);

    EXPECT_EQ(engine.pauseScan(), ErrorCodes::resInactive);
    EXPECT_EQ(engine.resumeScan(), ErrorCodes::resInactive);
    EXPECT_EQ(engine.cancelScan(), ErrorCodes::resInactive);
    EXPECT_FALSE(engine.isScanning());
}

TEST(KorvaneSettingsTest, FileTypesAreTheAnalyzersAscendingAndAllEnabled)
{
    ImageDeviceManager manager;
    KN::Korvane engine(&manager);
    // An empty list would let the loop below pass without checking a single type.
    ASSERT_GT(engine.getFileTypeCount(), 20u);
    for (uint32_t i = 0; i < engine.getFileTypeCount(); ++i) {
        EXPECT_TRUE(engine.isFileTypeEnabled(engine.getFileType(i)));
        if (i > 0) {
            // Strictly less, so a type listed twice fails as well as one out of order.
            EXPECT_LT(engine.getFileType(i - 1), engine.getFileType(i));
        }
    }
    EXPECT_THROW((void)engine.getFileType(engine.getFileTypeCount()), std::out_of_range);
    engine.setFileTypeEnabled(FileInf::ftPNG, false);
    // Disabling twice must not toggle the type back on.
    engine.setFileTypeEnabled(FileInf::ftPNG, false);
    EXPECT_FALSE(engine.isFileTypeEnabled(FileInf::ftPNG));
    engine.setFileTypeEnabled(FileInf::ftPNG, true);
    EXPECT_TRUE(engine.isFileTypeEnabled(FileInf::ftPNG));
}

// A manager whose rescan fails and lists nothing afterwards, as the platform's does when the
// system's device tree cannot be read.
class FailingRescanManager : public ImageDeviceManager {
public:
    // Switches all three overrides together. It starts false so that a first rescan can succeed
    // and create the entry whose removal is then tested.
    bool Failing = false;
    ErrorCodes::EResult rescanDevices() override
    {
        return Failing ? ErrorCodes::resNotSupported : ImageDeviceManager::rescanDevices();
    }
    uint32_t getVirtualDeviceCount() const override
    {
        return Failing ? 0 : ImageDeviceManager::getVirtualDeviceCount();
    }
    Devices::VirtualDevice* getVirtualDevice(uint32_t index) const override
    {
        return Failing ? nullptr : ImageDeviceManager::getVirtualDevice(index);
    }
};

TEST(KorvaneSettingsTest, AFailedRescanKeepsNoEntryOfDevicesTheManagerLetGo)
{
    FaultyImageDevice image("c.img", std::vector<uint8_t>(4096));
    FailingRescanManager manager;
    manager.addExtraVirtualDevice(&image);
    KN::Korvane engine(&manager);
    ASSERT_EQ(engine.rescanDevices(), ErrorCodes::resOK);
    ASSERT_EQ(engine.getVirtualDeviceCount(), 1u);
    manager.Failing = true;
    EXPECT_EQ(engine.rescanDevices(), ErrorCodes::resNotSupported);
    EXPECT_EQ(engine.getVirtualDeviceCount(), 0u) << "an entry would point at a device the manager deleted";
    EXPECT_EQ(engine.findVirtualDevice("c.img"), nullptr);
}

TEST(KorvaneSettingsTest, DeviceListsFollowTheManager)
{
    // The identifiers are added out of alphabetical order, so positions 0 and 1 below show that
    // the list keeps the manager's order. The twin is a separate object that shares only its
    // identifier with the first.
    FaultyImageDevice first("b.img", std::vector<uint8_t>(4096));
    FaultyImageDevice twin("b.img", std::vector<uint8_t>(4096));
    FaultyImageDevice second("a.img", std::vector<uint8_t>(4096));
    ImageDeviceManager manager;
    manager.addExtraVirtualDevice(&first);
    manager.addExtraVirtualDevice(&twin);
    manager.addExtraVirtualDevice(&second);
    KN::Korvane engine(&manager);
    EXPECT_EQ(engine.getVirtualDeviceCount(), 0u) << "nothing is listed before a rescan";
    ASSERT_EQ(engine.rescanDevices(), ErrorCodes::resOK);
    ASSERT_EQ(engine.getVirtualDeviceCount(), 2u) << "a repeated identifier gets no second entry";
    EXPECT_STREQ(engine.getVirtualDevice(0)->getIdentifier(), "b.img");
    EXPECT_STREQ(engine.getVirtualDevice(1)->getIdentifier(), "a.img");
    // An index equal to the count gives null, whereas getFileType throws for the same mistake.
    EXPECT_EQ(engine.getVirtualDevice(2), nullptr);
    EXPECT_EQ(engine.getVirtualDevice(0)->getDeviceClass(), Devices::dcVirtual);
    EXPECT_TRUE(engine.getVirtualDevice(0)->isVirtual());
    EXPECT_EQ(engine.findVirtualDevice("B.IMG"), nullptr) << "identifiers compare byte for byte";
    EXPECT_EQ(engine.findVirtualDevice("a.img"), engine.getVirtualDevice(1));
    EXPECT_EQ(engine.findLogicalDevice("a.img"), nullptr);
    EXPECT_EQ(engine.removeVirtualDevice(std::string("nothing.img")), ErrorCodes::resNotFound);

    // An entry without a device still answers each query, with values that permit nothing:
    // read-only, not ready, no blocks. A scan tells it apart from a null entry by its result code.
    KN::DeviceRef empty(nullptr, static_cast<Devices::VirtualDevice*>(nullptr));
    EXPECT_EQ(empty.getDeviceClass(), Devices::dcUnknown);
    EXPECT_EQ(empty.getIdentifier(), nullptr);
    EXPECT_TRUE(empty.isReadOnly());
    EXPECT_FALSE(empty.isReady());
    EXPECT_EQ(empty.getBlockCount(), 0u);
    EXPECT_EQ(engine.scan(&empty), ErrorCodes::resNotReady);
    EXPECT_EQ(engine.scan(nullptr), ErrorCodes::resInvalidParameter);
}

TEST(KorvaneSettingsTest, RefusedRangesSayWhyInOneLine)
{
    struct Case {
        uint32_t BlockSize;
        uint64_t Begin;
        uint64_t End;
        uint32_t SectorBegin;
        uint32_t SectorEnd;
        std::string Line; // empty: accepted
    };
    // Begin and end count native blocks of 512 bytes, so a virtual block of 4096 spans 8 of them:
    // 8 to 16 fits, but 12 leaves half a virtual block. The sector end is measured against the
    // virtual block size if one is set, otherwise the native one, hence the limits 4096 and 512.
    // For 5000 to 5001 both ends lie past the device, and the line names the begin.
    const Case cases[] {
        { 0, 0, 0, 0, 1, "" },
        { 4096, 0, 4096, 0, 1, "" },
        { 4096, 0, 0, 0, 1, "" },
        { 4096, 8, 16, 0, 4096, "" },
        { 1000, 0, 0, 0, 1, "Virtual block size 1000 not a multiple of native block size 512" },
        { 512, 5000, 5001, 0, 1, "Native begin block 5000 outside valid range [0, 4100>" },
        { 4096, 0, 12, 0, 1, "Native block count 12 not a multiple of virtual block size 4096" },
        { 512, 0, 4101, 0, 1, "Native end block 4101 larger than block count 4100" },
        { 0, 0, 0, 0, 513, "Sector end offset 513 larger than block size 512" },
        { 4096, 0, 8, 0, 4097, "Sector end offset 4097 larger than block size 4096" },
    };
    Engine engine(4100);
    for (const Case& c : cases) {
        KN::KorvaneImpl& impl = engine.Korvane.implementation();
        // The setters accept even the cases that are refused later, since they do not compare the
        // values with a device.
        ASSERT_EQ(impl.setScanRange(c.BlockSize, c.Begin, c.End), ErrorCodes::resOK) << c.Line;
        ASSERT_EQ(impl.setSectorOffsets(c.SectorBegin, c.SectorEnd), ErrorCodes::resOK);
        // Created anew for each case and after the setters, so the count of messages concerns this
        // one check.
        LogTest::LogCapture capture;
        const bool accepted = impl.fixScanParameters(*engine.entry());
        const auto messages = capture.messages();
        EXPECT_EQ(accepted, c.Line.empty()) << c.Line;
        if (c.Line.empty()) {
            EXPECT_TRUE(messages.empty());
        } else {
            // Stops the test before messages[0] is read from an empty list.
            ASSERT_EQ(messages.size(), 1u) << c.Line;
            // The log escapes the bracket of the range.
            std::string message = messages[0];
            // The search finds the backslash together with the bracket, and erasing one character
            // removes just the backslash. Lines without a range have no match and are compared as
            // they are.
            if (const auto at = message.find("\\["); at != std::string::npos)
                message.erase(at, 1);
            EXPECT_EQ(message, c.Line);
        }
        // Back to the defaults for the next case.
        ASSERT_EQ(impl.setScanRange(0, 0, 0), ErrorCodes::resOK);
        ASSERT_EQ(impl.setSectorOffsets(0, 1), ErrorCodes::resOK);
    }
}

TEST(KorvaneSettingsTest, AnOpenRangeEndsAtTheLastWholeVirtualBlock)
{
    Engine engine(4100);
    KN::KorvaneImpl& impl = engine.Korvane.implementation();
    // 4100 native blocks make 512 whole virtual blocks of 8, with 4 left over. An end of 0 leaves
    // the range open, so this remainder must not cause a refusal, unlike the explicit end of 12 in
    // the table above.
    ASSERT_EQ(impl.setScanRange(4096, 0, 0), ErrorCodes::resOK);
    EXPECT_TRUE(impl.fixScanParameters(*engine.entry()));
}
