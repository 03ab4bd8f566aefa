#include "devop/linux/src/DeviceOperationManagerLinux.h"
#include "devop/linux/tests/RecordedDrive.h"
#include "devop/src/ATACommandIdentifyDevice.h"
#include "devop/src/DeviceOperationManager.h"
#include "devop/src/SCSICommandInquiry.h"
#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>

using namespace DevOp;
using namespace DevOpTest;
using ErrorCodes::EResult;

namespace {

const IdentifyBlock DriveA = identifyBlock("WDC WD10EZEX-08WN4A0", "WD-WCC4E1234567", "80.00A80");
const IdentifyBlock DriveB = identifyBlock("ST2000DM008-2FR102", "ZFL0ABCD", "0001");
const IdentifyBlock NoData {}; // a side that answers without data (word 2 zero)

struct Opened {
    std::unique_ptr<DeviceOperationManager> manager;
    DeviceOperationManagerLinux* impl = nullptr; // owned by the manager; null after a failed open
};

Opened openOn(RecordedDrive& drive, EAccessMethod preset = amNotProbed, bool wantExclusive = false,
    const std::string& path = "/dev/sdb")
{
    auto impl = std::make_unique<DeviceOperationManagerLinux>(drive);
    DeviceOperationManagerLinux* raw = impl.get();
    Opened opened;
    opened.manager = std::make_unique<DeviceOperationManager>(std::move(impl), path, wantExclusive, preset);
    if (opened.manager->getPersistentResult() == ErrorCodes::resOK)
        opened.impl = raw;
    return opened;
}

// A USB bridge translating SCSI to ATA: IDENTIFY through ATA PASS-THROUGH (16) for either side,
// standard INQUIRY for the bridge.
std::function<int(sg_io_hdr_t&)> satBridge(
    const IdentifyBlock& master, const IdentifyBlock& slave, std::vector<uint8_t> inquiry = inquiryData("JMicron", "USB Bridge"))
{
    return [=](sg_io_hdr_t& request) {
        if (request.cmdp[0] == 0x85 && request.cmdp[14] == 0xEC) {
            const IdentifyBlock& side = (request.cmdp[13] & 0x10) ? slave : master;
            return answerData(request, side.data(), side.size());
        }
        if (request.cmdp[0] == 0x12)
            return answerData(request, inquiry.data(), inquiry.size());
        return -EINVAL;
    };
}

std::function<int(sg_io_hdr_t&)> inquiryOnly(std::vector<uint8_t> inquiry)
{
    return [=](sg_io_hdr_t& request) {
        if (request.cmdp[0] == 0x12)
            return answerData(request, inquiry.data(), inquiry.size());
        return -EINVAL;
    };
}

int libataIdentify(uint8_t* args)
{
    if (args[0] != 0xEC || args[3] != 1)
        return -EINVAL;
    std::memcpy(args + 4, DriveA.data(), DriveA.size());
    return 0;
}

std::string pg80(const std::string& serial)
{
    std::string page = { 0x00, char(0x80), 0x00, char(serial.size()) };
    return page + serial;
}

struct ProbeCase {
    const char* name;
    std::function<void(RecordedDrive&)> setup;
    EAccessMethod preset;
    EResult result;
    EDeviceType type;
    EAccessMethod method;
    int32_t deviceNumber;
    bool smartOnly;
};

// clang-format off
const ProbeCase ProbeCases[] = {
    { "Libata",
      [](RecordedDrive& d) { d.sysfs["device/vendor"] = "ATA     "; d.driveCommand = libataIdentify; },
      amNotProbed, ErrorCodes::resOK, dtATA, amATADirect, -1, false },
    { "SATBridgeMasterOnly",
      [](RecordedDrive& d) { d.sysfs["device/vpd_pg89"] = "x"; d.sgIO = satBridge(DriveA, NoData); },
      amNotProbed, ErrorCodes::resOK, dtATAOverSCSI, amATAOverSCSI, 0, false },
    { "SATBridgeSlaveOnly",
      [](RecordedDrive& d) { d.sysfs["device/vendor"] = "ATA"; d.sgIO = satBridge(NoData, DriveB); },
      amNotProbed, ErrorCodes::resOK, dtATAOverSCSI, amATAOverSCSI, 1, false },
    { "OneDriveAnswersTwice",
      [](RecordedDrive& d) { d.sysfs["device/vpd_pg89"] = "x"; d.sgIO = satBridge(DriveA, DriveA); },
      amNotProbed, ErrorCodes::resOK, dtATAOverSCSI, amATAOverSCSI, 0, false },
    { "TwoDrivesByModel",
      [](RecordedDrive& d) {
          d.sysfs["device/vpd_pg89"] = "x";
          d.sysfs["device/vendor"] = "ST2000DM";  // vendor + model gives the slave's model
          d.sysfs["device/model"] = "008-2FR102      ";
          d.sgIO = satBridge(DriveA, DriveB); },
      amNotProbed, ErrorCodes::resOK, dtATAOverSCSI, amATAOverSCSI, 1, false },
    { "TwoDrivesByRevision",
      [](RecordedDrive& d) {
          d.sysfs["device/vpd_pg89"] = "x";
          d.sysfs["device/rev"] = "80.00A80";
          d.sgIO = satBridge(DriveA, identifyBlock("WDC WD10EZEX-08WN4A0", "WD-WCC4E7654321", "81.00A81")); },
      amNotProbed, ErrorCodes::resOK, dtATAOverSCSI, amATAOverSCSI, 0, false },
    { "TwoDrivesBySerial",
      [](RecordedDrive& d) {
          d.sysfs["device/vpd_pg89"] = "x";
          d.sysfs["device/vpd_pg80"] = pg80("WD-WCC4E7654321");
          d.sgIO = satBridge(DriveA, identifyBlock("WDC WD10EZEX-08WN4A0", "WD-WCC4E7654321", "80.00A80")); },
      amNotProbed, ErrorCodes::resOK, dtATAOverSCSI, amATAOverSCSI, 1, false },
    { "TwoDrivesBySerialAsHexText",
      [](RecordedDrive& d) {
          d.sysfs["device/vpd_pg89"] = "x";
          d.sysfs["device/serial"] = "4c5a4241434430"; // "ZFL0ABCD" as byte-swapped hexadecimal words, one digit over
          d.sgIO = satBridge(DriveA, identifyBlock("WDC WD10EZEX-08WN4A0", "ZLABDC", "80.00A80")); },
      amNotProbed, ErrorCodes::resOK, dtATAOverSCSI, amATAOverSCSI, 1, false },
    { "TwoDrivesUndecided",
      [](RecordedDrive& d) { d.sysfs["device/vpd_pg89"] = "x"; d.sgIO = satBridge(DriveA, DriveB); },
      amNotProbed, ErrorCodes::resOK, dtSCSI, amSCSI, -1, false },
    { "NonSATUSBDisk",
      [](RecordedDrive& d) { d.sysfs["device/vendor"] = "Generic"; d.sgIO = satBridge(DriveA, NoData, inquiryData("Generic", "STORAGE DEVICE")); },
      amNotProbed, ErrorCodes::resOK, dtSCSI, amSCSI, -1, false },
    { "NVMeOverSCSI",
      [](RecordedDrive& d) { d.sgIO = inquiryOnly(inquiryData("NVMe", "Samsung SSD 970")); },
      amNotProbed, ErrorCodes::resOK, dtNVMEOverSCSI, amNVMEOverSCSI, -1, false },
    { "ProgradeOverSCSI",
      [](RecordedDrive& d) { d.sgIO = inquiryOnly(inquiryData("Prograde", "CFexpress")); },
      amNotProbed, ErrorCodes::resOK, dtNVMEOverSCSI, amNVMEOverSCSI, -1, false },
    { "AsmediaBridge",
      [](RecordedDrive& d) {
          auto data = inquiryData("NVMe", "ASM2362");
          data[36] = 0x60;
          data[37] = 0x23;
          d.sgIO = inquiryOnly(data); },
      amNotProbed, ErrorCodes::resOK, dtAsmediaNVMEOverSCSI, amAsmediaNVMEOverSCSI, -1, false },
    { "NVMeAdmin",
      [](RecordedDrive& d) {
          d.majorNumber = 259;
          d.minorNumber = 0;
          d.nvmeAdmin = [](nvme_admin_cmd& c) { return c.opcode == 0x06 && c.cdw10 == 1 && c.data_len == 4096 ? 0 : -EINVAL; }; },
      amNotProbed, ErrorCodes::resOK, dtNVMEStorageQuery, amNVMEStorageQuery, -1, false },
    { "SMARTIdentityOnly",
      [](RecordedDrive& d) { d.driveCommand = [](uint8_t*) { return -EIO; }; d.getIdentity = [](uint8_t*) { return 0; }; },
      amNotProbed, ErrorCodes::resOK, dtATA, amNone, -1, true },
    { "SMARTStatusOnly",
      [](RecordedDrive& d) { d.driveCommand = [](uint8_t* args) { return args[0] == 0xB0 && args[2] == 0xDA ? 0 : -EIO; }; },
      amNotProbed, ErrorCodes::resOK, dtATA, amNone, -1, true },
    { "Nothing",
      [](RecordedDrive&) { },
      amNotProbed, ErrorCodes::resInvalidParameter, dtNone, amNotProbed, -1, false },
    { "PresetATAOverSCSI",
      [](RecordedDrive& d) { d.sgIO = satBridge(DriveA, DriveB); },
      amATAOverSCSI, ErrorCodes::resOK, dtATAOverSCSI, amATAOverSCSI, 0, false },
    { "PresetNine",
      [](RecordedDrive&) { },
      EAccessMethod(9), ErrorCodes::resOK, dtATAOverSCSI, EAccessMethod(9), 0, false },
    { "Partition",
      [](RecordedDrive& d) { d.minorNumber = 17; d.sysfs["partition"] = "1\n"; d.driveCommand = libataIdentify; },
      amNotProbed, ErrorCodes::resOK, dtVolume, amNotProbed, -1, false },
    { "MappedVolume",
      [](RecordedDrive& d) { d.majorNumber = 254; d.minorNumber = 0; d.sysfs["dm/name"] = "cryptroot\n"; },
      amNotProbed, ErrorCodes::resOK, dtVolume, amNotProbed, -1, false },
    { "OpticalDrive",
      [](RecordedDrive& d) { d.majorNumber = 11; d.minorNumber = 0; d.driveCommand = libataIdentify; },
      amNotProbed, ErrorCodes::resInternalError, dtNone, amNotProbed, -1, false },
};
// clang-format on

void PrintTo(const ProbeCase& c, std::ostream* out) { *out << c.name; }

class DeviceOperationManagerProbeTableTest : public testing::TestWithParam<ProbeCase> { };

} // namespace

TEST_P(DeviceOperationManagerProbeTableTest, SettlesHowTheDriveIsCommanded)
{
    const ProbeCase& c = GetParam();
    RecordedDrive drive;
    c.setup(drive);
    LogTest::LogCapture capture;
    Opened opened = openOn(drive, c.preset);
    const DeviceOperationManager& manager = *opened.manager;
    EXPECT_EQ(manager.getPersistentResult(), c.result);
    EXPECT_EQ(manager.getDeviceType(), c.type);
    EXPECT_EQ(manager.getAccessMethod(), c.method);
    EXPECT_EQ(manager.isSMARTOnly(), c.smartOnly);
    EXPECT_FALSE(manager.hasWriteAccess());
    if (opened.impl) {
        EXPECT_EQ(opened.impl->getDeviceNumber(), c.deviceNumber);
    }
    EXPECT_FALSE(drive.sentAnythingRisky());
    const bool probed = c.preset == amNotProbed && c.type != dtVolume && std::string(c.name) != "OpticalDrive";
    if (!probed) {
        EXPECT_TRUE(drive.calls.empty()) << c.name << " sent " << drive.calls.size() << " requests";
    }
    // ATA PASS-THROUGH goes only to what sysfs shows as ATA behind a SCSI translation.
    const bool sat = drive.sysfs.count("device/vpd_pg89") || drive.sysfs["device/vendor"].rfind("ATA", 0) == 0;
    for (const auto& cdb : drive.cdbs()) {
        if (cdb[0] == 0x85) {
            EXPECT_TRUE(sat) << c.name;
        }
    }
    if (c.result != ErrorCodes::resOK) {
        EXPECT_EQ(drive.closes, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, DeviceOperationManagerProbeTableTest, testing::ValuesIn(ProbeCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceOperationManagerLinuxTest, ProbeOrderAndTexts)
{
    RecordedDrive drive;
    drive.sysfs["device/vpd_pg89"] = "x";
    drive.sgIO = satBridge(DriveA, NoData);
    LogTest::LogCapture capture;
    Opened opened = openOn(drive);
    std::vector<std::string> probeLines;
    for (const std::string& message : capture.messages())
        if (message.rfind("Probe", 0) == 0 || message.rfind("====", 0) == 0 || message.rfind("Opened", 0) == 0)
            probeLines.push_back(message.substr(0, message.find(" [")) + (message.find(" on /dev/sdb") != std::string::npos ? message.substr(message.rfind(" on /dev/sdb")) : ""));
    const std::vector<std::string> expected = {
        "=======================",
        "==== Starting probe of /dev/sdb",
        "Probe: ATA direct on /dev/sdb",
        "Probe Fail: ATA direct on /dev/sdb failed: 23",
        "Probe: ATA indirect on /dev/sdb",
        "Probe Fail: ATA indirect on /dev/sdb failed: 33",
        "Probe: ATA over SCSI on /dev/sdb (master)",
        "Probe OK: ATA over SCSI on /dev/sdb (master) succeeded",
        "Probe: ATA over SCSI on /dev/sdb (slave)",
        "Probe NoData: ATA over SCSI on /dev/sdb (slave) succeeded, but no data returned",
        "==== Completed probe of /dev/sdb - Device type 4 Access method 4",
        "=======================",
        "Opened /dev/sdb DeviceType 4",
    };
    EXPECT_EQ(probeLines, expected);
    // Master first, then slave, each with a one-second time-out.
    ASSERT_EQ(drive.cdbs().size(), 2u);
    EXPECT_EQ(drive.cdbs()[0][13], 0x00);
    EXPECT_EQ(drive.cdbs()[1][13], 0x10);
}

TEST(DeviceOperationManagerLinuxTest, IdentifyGoesToTheDriveTheProbeFound)
{
    RecordedDrive drive;
    drive.sysfs["device/vpd_pg89"] = "x";
    drive.sgIO = satBridge(NoData, DriveB);
    Opened opened = openOn(drive);
    ASSERT_EQ(opened.impl->getDeviceNumber(), 1);
    drive.calls.clear();
    ATACommandIdentifyDevice identify;
    EXPECT_EQ(opened.manager->performOperation(identify), ErrorCodes::resOK);
    ASSERT_EQ(drive.cdbs().size(), 1u);
    EXPECT_EQ(drive.cdbs()[0],
        (std::vector<uint8_t> { 0x85, 0x08, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x10, 0xEC, 0 }));
    EXPECT_EQ(identify.getMasterSlave(), msSlave);
    EXPECT_EQ(std::memcmp(identify.getDataBuffer(), DriveB.data(), 512), 0);
}

TEST(DeviceOperationManagerLinuxTest, ATAOverSCSIWithoutKnownDriveSendsNothing)
{
    RecordedDrive drive;
    DeviceOperationManagerLinux manager(drive);
    ATACommandIdentifyDevice identify;
    LogTest::LogCapture capture;
    EXPECT_EQ(manager.performATAOverSCSI(identify), ErrorCodes::resInvalidConfiguration);
    EXPECT_TRUE(drive.calls.empty());
    EXPECT_EQ(manager.performATAOverSCSI_CC(identify), ErrorCodes::resAccessDenied);
    EXPECT_TRUE(drive.calls.empty());
}

TEST(DeviceOperationManagerLinuxTest, IdentifyThroughHDIODriveCmd)
{
    RecordedDrive drive;
    drive.driveCommand = libataIdentify;
    Opened opened = openOn(drive);
    ATACommandIdentifyDevice identify;
    LogTest::LogCapture capture;
    EXPECT_EQ(opened.manager->performOperation(identify), ErrorCodes::resOK);
    EXPECT_EQ(identify.getTFOutStatus(), 0x50);
    EXPECT_FALSE(identify.hasError());
    EXPECT_EQ(std::memcmp(identify.getDataBuffer(), DriveA.data(), 512), 0);
    EXPECT_EQ(drive.calls.back().bytes, (std::vector<uint8_t> { 0xEC, 0x01, 0x00, 0x01 }));
    EXPECT_EQ(opened.impl->getATAPassThroughKind(), 0);
}

TEST(DeviceOperationManagerLinuxTest, DriveErrorIsAnAnswerNotAFailure)
{
    RecordedDrive drive;
    drive.driveCommand = libataIdentify;
    Opened opened = openOn(drive);
    // The drive aborts: the kernel writes status and error over the arguments and answers EIO.
    drive.driveCommand = [](uint8_t* args) {
        args[0] = 0x51;
        args[1] = 0x04;
        args[2] = 0x00;
        return -EIO;
    };
    ATACommandIdentifyDevice identify;
    LogTest::LogCapture capture;
    EXPECT_EQ(opened.manager->performOperation(identify), ErrorCodes::resOK);
    EXPECT_TRUE(identify.hasError());
    EXPECT_EQ(identify.getTFOutError(), 0x04);
    const auto messages = capture.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().find(" returned 0 Status 0x51 Error 0x4"), std::string::npos) << messages.back();
}

TEST(DeviceOperationManagerLinuxTest, FirstATACommandSettlesTheRequestForm)
{
    // No HDIO_DRIVE_CMD: the buffered form is tried and kept, and Linux has none.
    RecordedDrive unsupported;
    DeviceOperationManagerLinux manager(unsupported);
    ATACommandIdentifyDevice identify;
    LogTest::LogCapture capture;
    EXPECT_EQ(manager.performATACommand(identify), ErrorCodes::resNotSupported);
    EXPECT_EQ(manager.getATAPassThroughKind(), 1);
    const size_t sent = unsupported.calls.size();
    EXPECT_EQ(manager.performATACommand(identify), ErrorCodes::resNotSupported);
    EXPECT_EQ(unsupported.calls.size(), sent);

    // Another failure keeps the direct form.
    RecordedDrive failing;
    failing.driveCommand = [](uint8_t*) { return -EIO; };
    DeviceOperationManagerLinux direct(failing);
    EXPECT_EQ(direct.performATACommand(identify), ErrorCodes::resIOError);
    EXPECT_EQ(direct.getATAPassThroughKind(), 0);
    EXPECT_EQ(direct.performATACommand(identify), ErrorCodes::resIOError);
    EXPECT_EQ(failing.calls.size(), 2u);
}

namespace {

class WriteSectors : public ATACommand {
public:
    WriteSectors()
    {
        setCommandCode(EATACommandCode(0x30));
        tfInCurrent()[trCommand] = 0x30;
        setDataDirection(ddOut);
        setDataBufferSectors(1);
        setTFCount(1);
    }
    bool isReadOnlyCommand() const override { return false; }
};

// Records which hooks the manager called.
class HookSpy : public ATACommandIdentifyDevice {
public:
    void prepare() override { ++prepared; }
    void executionCompleted() override { ++completed; }
    void executionFailed() override { ++failed; }
    int prepared = 0, completed = 0, failed = 0;
};

} // namespace

TEST(DeviceOperationManagerLinuxTest, CommandsThatChangeTheDriveAreRefusedUnsent)
{
    for (const auto& setup : { std::function<void(RecordedDrive&)>([](RecordedDrive& d) { d.driveCommand = libataIdentify; }),
             std::function<void(RecordedDrive&)>([](RecordedDrive& d) {
                 d.sysfs["device/vpd_pg89"] = "x";
                 d.sgIO = satBridge(DriveA, NoData);
             }) }) {
        RecordedDrive drive;
        setup(drive);
        Opened opened = openOn(drive);
        ASSERT_TRUE(opened.impl);
        drive.calls.clear();
        LogTest::LogCapture capture;
        WriteSectors write;
        EXPECT_EQ(opened.manager->performOperation(write), ErrorCodes::resAccessDenied);
        SCSICommand write10(ESCSICommandCode(0x2A), ddOut, SCSICommand::cs10);
        EXPECT_EQ(opened.manager->performOperation(write10), ErrorCodes::resAccessDenied);
        EXPECT_TRUE(drive.calls.empty());
    }
}

TEST(DeviceOperationManagerLinuxTest, FailedOpenIsPersistent)
{
    RecordedDrive drive;
    drive.openError = [](int) { return ENOENT; };
    LogTest::LogCapture capture;
    Opened opened = openOn(drive);
    EXPECT_EQ(opened.manager->getPersistentResult(), ErrorCodes::resNotFound);
    HookSpy spy;
    EXPECT_EQ(opened.manager->performOperation(spy), ErrorCodes::resNotFound);
    EXPECT_EQ(spy.prepared + spy.completed + spy.failed, 0);
    EXPECT_EQ(opened.manager->getHandle(), -1);
    EXPECT_EQ(opened.manager->getPath(), "");
    EXPECT_FALSE(opened.manager->hasReadAccess());
    bool persistentLine = false;
    for (const std::string& message : capture.messages())
        persistentLine |= message == "returning persistent result 9 for 0";
    EXPECT_TRUE(persistentLine);
}

TEST(DeviceOperationManagerLinuxTest, HooksFollowTheAnswer)
{
    RecordedDrive drive;
    drive.driveCommand = libataIdentify;
    Opened opened = openOn(drive);
    HookSpy good;
    EXPECT_EQ(opened.manager->performOperation(good), ErrorCodes::resOK);
    EXPECT_EQ(good.prepared, 1);
    EXPECT_EQ(good.completed, 1);
    EXPECT_EQ(good.failed, 0);
    drive.driveCommand = [](uint8_t*) { return -EIO; };
    HookSpy bad;
    LogTest::LogCapture capture;
    EXPECT_EQ(opened.manager->performOperation(bad), ErrorCodes::resIOError);
    EXPECT_EQ(bad.failed, 1);
    EXPECT_EQ(bad.completed, 0);
}

TEST(DeviceOperationManagerLinuxTest, OpensReadOnlyExclusiveFirstWhenAsked)
{
    RecordedDrive drive;
    drive.driveCommand = libataIdentify;
    drive.openError = [](int flags) { return (flags & O_EXCL) ? EBUSY : 0; };
    LogTest::LogCapture capture;
    Opened opened = openOn(drive, amNotProbed, true);
    EXPECT_EQ(drive.openFlags, (std::vector<int> { O_RDONLY | O_EXCL, O_RDONLY }));
    EXPECT_FALSE(opened.manager->isExclusive());
    EXPECT_TRUE(opened.manager->hasReadAccess());
    EXPECT_TRUE(opened.manager->hasQueryAccess());
    const auto messages = capture.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Failed: open RO EXCL /dev/sdb: 32"), messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(), "OK: open RO /dev/sdb"), messages.end());

    // A medium that refuses even that is opened without blocking, with no rights claimed.
    RecordedDrive noMedium;
    noMedium.driveCommand = libataIdentify;
    noMedium.openError = [](int flags) { return (flags & O_NONBLOCK) ? 0 : ENOMEDIUM; };
    Opened last = openOn(noMedium);
    EXPECT_EQ(noMedium.openFlags, (std::vector<int> { O_RDONLY, O_RDONLY | O_NONBLOCK }));
    EXPECT_EQ(last.manager->getPersistentResult(), ErrorCodes::resOK);
    EXPECT_FALSE(last.manager->hasReadAccess());
}

TEST(DeviceOperationManagerLinuxTest, SecondOpenIsBusyAndAdoptedHandleStaysOpen)
{
    RecordedDrive drive;
    drive.driveCommand = libataIdentify;
    {
        DeviceOperationManagerLinux manager(drive);
        LogTest::LogCapture capture;
        ASSERT_EQ(manager.open("/dev/sdb", false), ErrorCodes::resOK);
        EXPECT_EQ(manager.open("/dev/sdc", false), ErrorCodes::resBusy);
        EXPECT_EQ(manager.getPath(), "/dev/sdb");
        EXPECT_EQ(manager.getHandle(), 42);
    }
    EXPECT_EQ(drive.closes, 1);

    RecordedDrive adopted;
    adopted.driveCommand = libataIdentify;
    {
        DeviceOperationManagerLinux manager(adopted);
        ASSERT_EQ(manager.setHandle("/dev/sdb", 7, false, false, true, true), ErrorCodes::resOK);
        EXPECT_EQ(manager.getHandle(), 7);
        EXPECT_EQ(manager.getDeviceType(), dtATA);
    }
    EXPECT_EQ(adopted.closes, 0);
    EXPECT_TRUE(adopted.openFlags.empty());
}

struct TransportCase {
    const char* name;
    uint16_t hostStatus, driverStatus;
    uint8_t senseLength;
    EResult result;
};

// clang-format off
const TransportCase TransportCases[] = {
    { "HostTimeout",            0x03, 0x00, 0,  ErrorCodes::resTimeout },
    { "DriverTimeout",          0x00, 0x06, 0,  ErrorCodes::resTimeout },
    { "NoConnection",           0x01, 0x00, 0,  ErrorCodes::resConnectionLost },
    { "HostError",              0x07, 0x00, 0,  ErrorCodes::resIOError },
    { "DriverError",            0x00, 0x04, 0,  ErrorCodes::resIOError },
    { "HostErrorWithSense",     0x07, 0x08, 18, ErrorCodes::resOK },   // the sense judges
    { "Good",                   0x00, 0x00, 0,  ErrorCodes::resOK },
};
// clang-format on

class SGIOTransportTableTest : public testing::TestWithParam<TransportCase> { };

TEST_P(SGIOTransportTableTest, TransportFailuresAreNotResults)
{
    const TransportCase& c = GetParam();
    RecordedDrive drive;
    drive.sgIO = [&](sg_io_hdr_t& request) {
        const auto data = inquiryData("ATA", "Disk");
        answerData(request, data.data(), data.size());
        request.host_status = c.hostStatus;
        request.driver_status = c.driverStatus;
        if (c.senseLength != 0) {
            const uint8_t sense[18] = { 0x70, 0, 0x0B, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x47, 0, 0, 0, 0, 0 };
            std::memcpy(request.sbp, sense, sizeof sense);
            request.sb_len_wr = c.senseLength;
            request.status = 0x02;
        }
        return 0;
    };
    DeviceOperationManagerLinux manager(drive);
    SCSICommandInquiry inquiry;
    LogTest::LogCapture capture;
    EXPECT_EQ(manager.performSCSICommand(inquiry), c.result);
    if (c.result == ErrorCodes::resOK) {
        EXPECT_EQ(inquiry.getSense().getRaw().size(), c.senseLength);
        // The residue trims the data to what came back.
        EXPECT_EQ(inquiry.getDataBufferSize(), 96u);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, SGIOTransportTableTest, testing::ValuesIn(TransportCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceOperationManagerLinuxTest, SGIORequestAsBuilt)
{
    RecordedDrive drive;
    sg_io_hdr_t seen {};
    drive.sgIO = [&](sg_io_hdr_t& request) {
        seen = request;
        return answerData(request, nullptr, 0);
    };
    DeviceOperationManagerLinux manager(drive);
    SCSICommandInquiry inquiry;
    inquiry.setTimeout(7);
    LogTest::LogCapture capture;
    ASSERT_EQ(manager.performSCSICommand(inquiry), ErrorCodes::resOK);
    EXPECT_EQ(seen.interface_id, 'S');
    EXPECT_EQ(seen.dxfer_direction, SG_DXFER_FROM_DEV);
    EXPECT_EQ(seen.cmd_len, 6);
    EXPECT_EQ(seen.mx_sb_len, 252);
    EXPECT_EQ(seen.dxfer_len, 1024u);
    EXPECT_EQ(seen.timeout, 7000u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(seen.dxferp) % 4096, 0u);

    SCSICommand large(ESCSICommandCode(0x12), ddIn, SCSICommand::cs32);
    EXPECT_EQ(manager.performSCSICommand(large), ErrorCodes::resInvalidParameter);
    EXPECT_EQ(drive.calls.size(), 1u);

    drive.sgIO = [](sg_io_hdr_t&) { return -EPERM; };
    EXPECT_EQ(manager.performSCSICommand(inquiry), ErrorCodes::resAccessDenied);
    EXPECT_EQ(manager.getLastError(), 5u);
}
