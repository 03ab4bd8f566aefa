// The device model: enumeration texts, and the dumps of disks and volumes read through
// their getters in the documented order.
#include "devices/src/EBusType.h"
#include "devices/src/EDeviceClass.h"
#include "devices/src/ELogicalDeviceType.h"
#include "devices/src/EPhysicalDeviceType.h"
#include "devices/src/LogicalDevice.h"
#include "devices/src/PhysicalDevice.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/BlockReader.h"
#include "foundation/src/Utils/BlockWriter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace Devices;

namespace {

// These tests check the texts of the device enumerations and the member lists that devices write
// to a log dumper. One table drives both toText and stream output for four enumerations, including
// values that have no name. For the dumps, a template supplies fixed answers for the getters
// shared by disks and volumes, and two fakes add their own. debugPrint runs on a fake and its
// output is compared with a string built from the shared members followed by the fake's own.
// Member order, spacing and number format are all part of that comparison, so a new or moved
// member means changing the expected strings.
struct EnumCase {
    int32_t value;
    const char* deviceClass;
    const char* logicalType;
    const char* physicalType;
    const char* busType;
};

// clang-format off
const EnumCase EnumCases[] = {
    { 0,  "dcUnknown",        "ldtUnknown",              "pdtUnknown",              "btUnknown" },
    { 1,  "dcPhysical",       "ldtFixedDisk",            "pdtFixedDisk",            "btATAPI" },
    { 2,  "dcLogical",        "ldtRemovableDisk",        "pdtRemovableDisk",        "btUSB" },
    { 3,  "dcVirtual",        "ldtCDDVD",                "pdtCDDVD",                "btFireWire" },
    { 4,  "(EDeviceClass)4",  "ldtFloppy",               "pdtFloppy",               "btSCSI" },
    { 5,  "(EDeviceClass)5",  "ldtOther",                "pdtOther",                "btSATA" },
    { 6,  "(EDeviceClass)6",  "(ELogicalDeviceType)6",   "(EPhysicalDeviceType)6",  "btNVME" },
    { 7,  "(EDeviceClass)7",  "(ELogicalDeviceType)7",   "(EPhysicalDeviceType)7",  "btOFANVME" },
    { 8,  "(EDeviceClass)8",  "(ELogicalDeviceType)8",   "(EPhysicalDeviceType)8",  "btFloppy" },
    { 9,  "(EDeviceClass)9",  "(ELogicalDeviceType)9",   "(EPhysicalDeviceType)9",  "btLoopback" },
    { 10, "(EDeviceClass)10", "(ELogicalDeviceType)10",  "(EPhysicalDeviceType)10", "btOther" },
    { 11, "(EDeviceClass)11", "(ELogicalDeviceType)11",  "(EPhysicalDeviceType)11", "(EBusType)11" },
    { -1, "(EDeviceClass)-1", "(ELogicalDeviceType)-1",  "(EPhysicalDeviceType)-1", "(EBusType)-1" },
};
// clang-format on

void PrintTo(const EnumCase& c, std::ostream* out) { *out << c.value; }

class DeviceEnumTableTest : public testing::TestWithParam<EnumCase> { };

// Each row casts one number to all four enumerations. A number may be named in one and not in
// another: 4 is ldtFloppy, pdtFloppy and btSCSI, but EDeviceClass ends at 3 and so gives
// "(EDeviceClass)4". Adding an enumerator therefore means replacing the fallback text in its row.
TEST_P(DeviceEnumTableTest, TextAndStreamAgree)
{
    const EnumCase& c = GetParam();
    EXPECT_EQ(toText(EDeviceClass(c.value)), c.deviceClass);
    EXPECT_EQ(toText(ELogicalDeviceType(c.value)), c.logicalType);
    EXPECT_EQ(toText(EPhysicalDeviceType(c.value)), c.physicalType);
    EXPECT_EQ(toText(EBusType(c.value)), c.busType);
    std::ostringstream out;
    // The four values go through one stream with separators, so a missing or numeric operator<<
    // for any of them changes the joined text. For 4 the result is
    // "(EDeviceClass)4|ldtFloppy|pdtFloppy|btSCSI".
    out << EDeviceClass(c.value) << '|' << ELogicalDeviceType(c.value) << '|' << EPhysicalDeviceType(c.value)
        << '|' << EBusType(c.value);
    EXPECT_EQ(
        out.str(), std::string(c.deviceClass) + '|' + c.logicalType + '|' + c.physicalType + '|' + c.busType);
}

// Test names come from the row's index, not its value, because a name may hold only letters,
// digits and underscores. The row for -1 is thus reported as Value12, and inserting a row renames
// those after it.
INSTANTIATE_TEST_SUITE_P(Values, DeviceEnumTableTest, testing::ValuesIn(EnumCases),
    [](const auto& info) { return "Value" + std::to_string(info.index); });

// The common properties, with values that show in a dump; each fake overrides the rest.
template <class Base> class FakeDevice : public Base {
public:
    DeviceManager* getManager() const override { return nullptr; }
    const char* getIdentifier() const override { return FIdentifier; }
    const char* getUniquePath() const override { return "/dev/sdz"; }
    const char* getPropertyIdentifier() const override { return ""; }
    // Read access is true and write access false, so a dump that swapped these two neighbours
    // would not match.
    bool getReadAccess() const override { return true; }
    bool getWriteAccess() const override { return false; }
    bool isReadOnly() const override { return true; }
    bool isReady() const override { return true; }
    uint32_t getBlockSize() const override { return 4096; }
    // Needs more than 32 bits: the dump must show 4886718345, while a count cut to 32 bits would
    // come out as 591751049.
    uint64_t getBlockCount() const override { return 0x123456789ull; }
    uint32_t getOptimalBlockCount() const override { return 0; }
    void refresh() override { }
    ErrorCodes::EResult openBlockReader(std::unique_ptr<Utils::BlockReader>&) override
    {
        return ErrorCodes::resNotImplemented;
    }
    ErrorCodes::EResult openBlockWriter(std::unique_ptr<Utils::BlockWriter>&) override
    {
        return ErrorCodes::resNotImplemented;
    }
    // This getter and containsPath have no counterpart in the expected dumps; they are here
    // because the fake must override them to be instantiated.
    bool isHardwareDevice() const override { return true; }
    bool containsPath(const char*) const override { return false; }

    // Set by the constructor of each derived fake, which is how one getIdentifier serves both. It
    // holds a bare pointer, so it must point to text that outlives the fake, such as a string
    // literal.
    const char* FIdentifier = "";
};

class FakeDisk : public FakeDevice<PhysicalDevice> {
public:
    FakeDisk() { FIdentifier = "PD:usb-1"; }
    EDeviceClass getDeviceClass() const override { return dcPhysical; }
    EPhysicalDeviceType getDeviceType() const override { return pdtRemovableDisk; }
    const char* getHardwareVendor() const override { return "Generic"; }
    const char* getHardwareModel() const override { return "Card Reader"; }
    const char* getHardwareSerial() const override { return "0001"; }
    const char* getHardwareRevision() const override { return "1.00"; }
    const char* getMediaSerial() const override { return "0a1b"; }
    bool isDevicePresent() const override { return true; }
    bool isMediaPresent() const override { return false; }
    EBusType getBusType() const override { return btUSB; }
    uint32_t getLogicalDeviceCount() const override { return 0; }
    const char* getLogicalDevice(uint32_t) const override { return nullptr; }
    uint32_t getPortNumber() const override { return 3; }
    // Hexadecimal here but decimal in the dump: 0x0781 appears as USBVID=1921 and 0x5567 below as
    // USBPID=21863.
    uint16_t getUSBVID() const override { return 0x0781; }
    uint16_t getUSBPID() const override { return 0x5567; }
};

class FakeVolume : public FakeDevice<LogicalDevice> {
public:
    FakeVolume() { FIdentifier = "LD:usb-1-part1"; }
    EDeviceClass getDeviceClass() const override { return dcLogical; }
    // A value past the last named type, so the dump has to use the fallback text
    // "(ELogicalDeviceType)7" instead of a name.
    ELogicalDeviceType getDeviceType() const override { return ELogicalDeviceType(7); }
    uint32_t getAliasCount() const override { return 0; }
    const char* getAlias(uint32_t) const override { return nullptr; }
    uint32_t getMountPointCount() const override { return 0; }
    const char* getMountPoint(uint32_t) const override { return nullptr; }
    uint32_t getPhysicalDeviceCount() const override { return 0; }
    const char* getPhysicalDevice(uint32_t) const override { return nullptr; }
    const char* getVolumeLabel() const override { return "NO NAME"; }
    const char* getVolumeSerial() const override { return "1A2B:3C4D"; }
    bool isFormatted() const override { return true; }
    uint64_t getFreeBlockCount() const override { return 10; }
    // Above 4294967295, so the used count has to keep its 64 bits on the way to the text.
    uint64_t getUsedBlockCount() const override { return 5000000000ull; }
    uint64_t getFreeReservedBlockCount() const override { return 0; }
};

// The members of a dump, without the object's type name.
std::string membersOf(const Device& device)
{
    std::ostringstream out;
    {
        // The dumper lives in an inner block so that it is gone before the stream's text is taken.
        // Calling debugPrint directly, rather than dumpObject, is what leaves out the type name.
        Log::ObjectDumper dumper(out);
        device.debugPrint(dumper);
    }
    return out.str();
}

// Every member starts with a space, so further members can be appended without a separator. %ID
// marks the place of the identifier, the one value here that differs between the two fakes.
const std::string CommonMembers = " Identifier=%ID UniquePath=/dev/sdz PropertyIdentifier= ReadAccess=1"
                                  " WriteAccess=0 ReadOnly=1 Ready=1 BlockSize=4096 BlockCount=4886718345"
                                  " OptimalBlockCount=0";

// Puts the class in front, as the dump does, and fills in the identifier. The replacement works on
// a copy, so the shared constant keeps its mark for the next call.
std::string common(const std::string& deviceClass, const std::string& identifier)
{
    std::string text = " DeviceClass=" + deviceClass + CommonMembers;
    // The 3 is the length of "%ID". The mark must be present: without it find returns npos and
    // replace throws std::out_of_range.
    text.replace(text.find("%ID"), 3, identifier);
    return text;
}

// HardwareModel is expected in quotes because its value has a space, while the single words stand
// bare. The count of logical devices is not part of the text.
TEST(DeviceDumpTest, DiskWritesDeviceMembersThenItsOwn)
{
    EXPECT_EQ(membersOf(FakeDisk()),
        common("dcPhysical", "PD:usb-1")
            + " DeviceType=pdtRemovableDisk HardwareVendor=Generic HardwareModel='Card Reader'"
              " HardwareSerial=0001 HardwareRevision=1.00 MediaSerial=0a1b DevicePresent=1 MediaPresent=0"
              " BusType=btUSB PortNumber=3 USBVID=1921 USBPID=21863");
}

TEST(DeviceDumpTest, VolumeWritesDeviceMembersThenItsOwn)
{
    EXPECT_EQ(membersOf(FakeVolume()),
        common("dcLogical", "LD:usb-1-part1")
            + " DeviceType=(ELogicalDeviceType)7 VolumeLabel='NO NAME' VolumeSerial=1A2B:3C4D Formatted=1"
              " FreeBlockCount=10 UsedBlockCount=5000000000 FreeReservedBlockCount=0");
}

TEST(DeviceDumpTest, LogLineObjectPartNamesTheDevice)
{
    std::ostringstream out;
    {
        Log::ObjectDumper dumper(out);
        dumper.dumpObject(FakeDisk());
    }
    // rfind with position 0 can match only at the start, so this asks whether the line begins with
    // a bracket.
    EXPECT_EQ(out.str().rfind("[", 0), 0u) << out.str();
    // Searched for instead of compared whole, which leaves open what stands between the bracket
    // and the type name.
    EXPECT_NE(out.str().find("FakeDisk: DeviceClass=dcPhysical Identifier=PD:usb-1"), std::string::npos)
        << out.str();
}

} // namespace
