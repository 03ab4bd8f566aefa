/*
 * Opens a Linux device node, or adopts a descriptor opened elsewhere, finds out which command
 * protocol reaches the drive behind it, and then sends ATA and SCSI commands through ioctl. A
 * successful open or setHandle has to come first: it stores the descriptor, locates the node's
 * sysfs directory and, unless the node is a volume or an optical drive, runs the probes that
 * settle the device type and access method. performOperation refuses commands that are not known
 * to be read-only and routes the rest by that device type. ATA commands for a drive behind a SCSI
 * translation are wrapped and end in the same SG_IO call as plain SCSI commands. Failures are kept
 * in FLastError as Win32 codes converted from errno, which later steps translate into the returned
 * result.
 */
#include "devop/linux/src/DeviceOperationManagerLinux.h"

#include "devop/src/ATACommandIdentifyDevice.h"
#include "devop/src/IdentifyText.h"
#include "devop/src/SCSICommandATAPassThrough.h"
#include "devop/src/SCSICommandInquiry.h"
#include "foundation/linux/src/ErrnoMapping.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/StringUtils.h"
#include "foundation/src/Utils/SystemError.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <linux/hdreg.h>
#include <linux/nvme_ioctl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace DevOp;
using ErrorCodes::EResult;

namespace {

// Block major number of the kernel's SCSI CD-ROM driver; determineDeviceType turns such nodes away
// before a probe is sent.
constexpr unsigned ScsiCdromMajor = 11;
constexpr size_t IdentifyBytes = 512;
// Has to fit the one-byte mx_sb_len field of the SG_IO request.
constexpr size_t MaxSenseBytes = 252;
// Size of the local CDB copy in performSCSICommand, which refuses longer CDBs before copying.
constexpr size_t MaxSGCDBBytes = 16;
// Windows' media-type answer for an optical drive; kept as the logged value.
constexpr int MediaTypeCdrom = 2;
// Host and driver bytes of an SG_IO answer.
constexpr uint16_t DidNoConnect = 0x01;
constexpr uint16_t DidTimeOut = 0x03;
constexpr uint16_t DriverTimeout = 0x06;
// Says that sense data came with the answer, so by itself it does not count as a transport
// failure.
constexpr uint16_t DriverSense = 0x08;

// One attempt of tryOpen. The steps are tried in table order, from the most to the least
// demanding, and the first that opens decides the access flags of the manager.
struct OpenStep {
    // Such a step is skipped unless the caller asked for exclusive access.
    bool exclusiveOnly;
    int flags;
    const char* text;
    // Copied into the access members when the step succeeds. The non-blocking step records neither
    // read nor query access, although its descriptor is opened with O_RDONLY.
    bool exclusive, write, read, query;
};

// Nothing is opened for writing: closing a block device opened for writing makes the kernel
// re-read its partition table, which can remove and re-create the partition nodes of the very
// medium being recovered.
// clang-format off
constexpr OpenStep OpenSteps[] = {
    { true,  O_RDONLY | O_EXCL,   "open RO EXCL ",     true,  false, true,  true  },
    { false, O_RDONLY,            "open RO ",          false, false, true,  true  },
    { false, O_RDONLY | O_NONBLOCK, "open RO NONBLOCK ", false, false, false, false },
};
// clang-format on

bool isReadOnlySCSICommand(uint8_t code)
{
    // A list of permitted opcodes, so an opcode that is not named here is refused. It guards SCSI
    // commands that enter through performOperation; the probes and the ATA wrapper call
    // performSCSICommand directly and are not checked against it.
    return code == sccInquiry || code == sccRequestSense || code == sccRead10;
}

// IDENTIFY data is a row of 16-bit little-endian words, so word 2 lies in bytes 4 and 5: 0x37
// followed by 0xC8 gives 0xC837.
int identifyWord2(const uint8_t* data) { return data[4] | (data[5] << 8); }

std::string errorText(uint32_t code) { return Utils::systemErrorText(int32_t(code)); }

} // namespace

// Linux's definition of the factory: callers see just the base type and own the result.
std::unique_ptr<DeviceOperationManagerImpl> DeviceOperationManagerImpl::create()
{
    return std::make_unique<DeviceOperationManagerLinux>();
}

// Opens, status queries, sysfs reads and ioctls go through this object, so another implementation
// can answer them without a real device.
DeviceOperationManagerLinux::DeviceOperationManagerLinux(Linux::SystemCalls& calls)
    : FCalls(calls)
{
}

DeviceOperationManagerLinux::~DeviceOperationManagerLinux()
{
    // A descriptor adopted through setHandle stays open here, because it still belongs to the
    // caller.
    if (FOwnsHandle && FHandle >= 0)
        FCalls.closeDescriptor(FHandle);
}

// Expects a positive errno. The system call layer reports failures as negative numbers, which is
// why callers pass the negated answer.
void DeviceOperationManagerLinux::recordErrno(int error) { FLastError = ErrorCodes::Linux::fromErrno(error); }

// Returns to the state without a handle, so that open or setHandle can be called again.
// FLastError, the path and the device type keep their values.
void DeviceOperationManagerLinux::forgetHandle()
{
    if (FOwnsHandle && FHandle >= 0)
        FCalls.closeDescriptor(FHandle);
    FHandle = -1;
    FOwnsHandle = false;
    FExclusive = FWriteAccess = FReadAccess = FQueryAccess = false;
}

// Opens the node with the best access available and classifies the device. If the classification
// fails, the descriptor is closed again, so a failed call leaves no handle behind.
EResult DeviceOperationManagerLinux::open(const std::string& path, bool wantExclusive)
{
    LOG_DEBUG(this) << Log::fieldName("Path") << path << Log::fieldName("WantExclusive") << wantExclusive;
    // Tested before FPath is assigned, so a refused second open does not rename the device already
    // held.
    if (FHandle >= 0) {
        LOG_ERROR(this) << "Already have a handle when attempting to open " << path;
        return ErrorCodes::resBusy;
    }
    FPath = path;
    if (!tryOpen(path, wantExclusive)) {
        LOG_DEBUG(this) << "Failed to open " << path << ": " << FLastError;
        return ErrorCodes::fromWin32Error(FLastError);
    }
    // Ownership is taken before the classification: forgetHandle closes only owned descriptors,
    // and with a later assignment a failed classification would leak this one.
    FOwnsHandle = true;
    if (!determineDeviceType()) {
        LOG_WARNING(this) << "Failed to determine device type for " << path << ": " << FLastError;
        forgetHandle();
        return ErrorCodes::fromWin32Error(FLastError);
    }
    // Open steps and probes that failed before a later one succeeded leave their error behind; a
    // successful open must not report it.
    FLastError = 0;
    LOG_DEBUG(this) << "Opened " << path << " DeviceType " << int32_t(FDeviceType);
    return ErrorCodes::resOK;
}

// Exclusive access is a wish, not a condition. If the O_EXCL step fails because the device is in
// use and the plain read-only step works, the result is true with FExclusive false. When no step
// works, FLastError holds the error of the last one tried.
bool DeviceOperationManagerLinux::tryOpen(const std::string& path, bool wantExclusive)
{
    FLastError = 0;
    FExclusive = FWriteAccess = FReadAccess = FQueryAccess = false;
    for (const OpenStep& step : OpenSteps) {
        if (step.exclusiveOnly && !wantExclusive)
            continue;
        // The answer is either a descriptor, which may be 0, or a negated errno.
        const int answer = FCalls.openPath(path, step.flags);
        if (answer < 0) {
            recordErrno(-answer);
            LOG_DEBUG(this) << "Failed: " << step.text << path << ": " << FLastError;
            continue;
        }
        FHandle = answer;
        FExclusive = step.exclusive;
        FWriteAccess = step.write;
        FReadAccess = step.read;
        FQueryAccess = step.query;
        LOG_DEBUG(this) << "OK: " << step.text << path;
        return true;
    }
    return false;
}

// Adopts a descriptor that the caller opened. The access flags are taken on the caller's word and
// are not compared with the descriptor's real mode.
EResult DeviceOperationManagerLinux::setHandle(
    const std::string& path, int handle, bool exclusive, bool write, bool read, bool query)
{
    LOG_DEBUG(this) << Log::fieldName("Path") << path << Log::fieldName("IsExclusive") << exclusive
                    << Log::fieldName("Write") << write << Log::fieldName("Read") << read << Log::fieldName("Query")
                    << query;
    if (FHandle >= 0) {
        LOG_ERROR(this) << "Already have a handle when attempting to set handle for " << FPath;
        return ErrorCodes::resBusy;
    }
    FPath = path;
    FHandle = handle;
    FExclusive = exclusive;
    FWriteAccess = write;
    FReadAccess = read;
    FQueryAccess = query;
    // Cleared before the classification, so that forgetHandle drops the descriptor on failure
    // without closing it under the caller.
    FOwnsHandle = false;
    if (!determineDeviceType()) {
        LOG_DEBUG(this) << "Could not determine device type in setHandle for " << path;
        forgetHandle();
        return ErrorCodes::fromWin32Error(FLastError);
    }
    LOG_DEBUG(this) << "setHandle for " << path << " succeeded, DeviceType " << int32_t(FDeviceType);
    return ErrorCodes::resOK;
}

// Reads an attribute from the sysfs directory of the current node. Some callers use the mere
// presence of a file as the answer, so a missing file must stay distinguishable from an empty one.
std::optional<std::string> DeviceOperationManagerLinux::readSysfs(const std::string& name)
{
    if (FSysfsPath.empty())
        return std::nullopt;
    return FCalls.readFile(FSysfsPath + "/" + name);
}

// For callers that compare text: a missing attribute becomes an empty string, and the line end and
// padding blanks of sysfs values are removed.
std::string DeviceOperationManagerLinux::sysfsText(const std::string& name)
{
    return Utils::trim(readSysfs(name).value_or(std::string()));
}

// Derives the sysfs directory from the descriptor rather than from the path, so symbolic links and
// renamed nodes lead to the right device. Volumes are accepted without a probe, optical drives are
// rejected, and everything else is left to probePhysicalDevice.
bool DeviceOperationManagerLinux::determineDeviceType()
{
    struct stat node {};
    const int answer = FCalls.status(FHandle, node);
    // Without this, the directory of an earlier device could answer for a node that has none. It
    // is filled in before the first readSysfs below; block device 8:16, for example, gives
    // /sys/dev/block/8:16.
    FSysfsPath.clear();
    if (answer == 0 && (S_ISBLK(node.st_mode) || S_ISCHR(node.st_mode)))
        FSysfsPath = std::string(S_ISBLK(node.st_mode) ? "/sys/dev/block/" : "/sys/dev/char/")
            + std::to_string(major(node.st_rdev)) + ":" + std::to_string(minor(node.st_rdev));
    // Partitions have a "partition" attribute, device-mapper volumes have dm/name and software
    // RAID arrays have md/level. Their existence decides; the contents are not looked at.
    if (answer == 0 && S_ISBLK(node.st_mode)) {
        // Partitions and mapped volumes answer for their disk or for nothing; they are never probed.
        if (readSysfs("partition") || readSysfs("dm/name") || readSysfs("md/level")) {
            LOG_DEBUG(this) << "DeviceType Volume";
            FDeviceType = dtVolume;
            return true;
        }
        // 5 is the SCSI peripheral type of CD and DVD drives. The type test also catches optical
        // drives whose node has another major number.
        if (major(node.st_rdev) == ScsiCdromMajor || sysfsText("device/type") == "5") {
            LOG_WARNING(this) << "Unhandled DeviceType " << MediaTypeCdrom;
            return false;
        }
    } else {
        // Not a disk: the probe decides, as for a disk whose media type cannot be asked.
        recordErrno(answer < 0 ? -answer : ENOTTY);
        // Character nodes arrive here too, such as an NVMe controller. Their status call succeeded
        // and left no errno, so ENOTTY is recorded.
        LOG_WARNING(this) << "Block device query failed: " << FLastError;
    }
    return probePhysicalDevice();
}

// Settles FDeviceType and FAccessMethod. A preset access method is believed and no command is
// sent; otherwise the probes run until one succeeds.
bool DeviceOperationManagerLinux::probePhysicalDevice()
{
    // Switching on the plain integer lets the values 8 and 9 below be matched as numbers.
    switch (int32_t(FPresetAccessMethod)) {
    case amATADirect:
    case amATAIndirect:
        FDeviceType = dtATA;
        FDeviceNumber = 0;
        FAccessMethod = FPresetAccessMethod;
        return true;
    case amSCSI:
        FDeviceType = dtSCSI;
        FAccessMethod = FPresetAccessMethod;
        return true;
    case amATAOverSCSI:
    case 8:
    case 9:
        FDeviceType = dtATAOverSCSI;
        // With a preset method no probe looks for the right side, so the master is assumed;
        // performATAOverSCSI needs a number for commands that name no side.
        FDeviceNumber = 0;
        FAccessMethod = FPresetAccessMethod;
        return true;
    case amNVMEStorageQuery:
        FDeviceType = dtNVMEStorageQuery;
        FAccessMethod = FPresetAccessMethod;
        return true;
    case amNVMEOverSCSI:
        FDeviceType = dtNVMEOverSCSI;
        FAccessMethod = FPresetAccessMethod;
        return true;
    case amAsmediaNVMEOverSCSI:
        FDeviceType = dtAsmediaNVMEOverSCSI;
        FAccessMethod = FPresetAccessMethod;
        return true;
    default:
        break;
    }

    LOG_DEBUG(this) << "=======================";
    LOG_DEBUG(this) << "==== Starting probe of " << FPath;
    // The return value is read from FDeviceType, so a type left from an earlier device would make
    // a fruitless probe look successful.
    FDeviceType = dtNone;
    FAccessMethod = amNone;
    // The order matters because the first success ends the chain. A plain INQUIRY is answered by
    // nearly anything that speaks SCSI, including bridges with ATA or NVMe drives behind them, so
    // testSCSI comes last; placed earlier it would hide the more specific types.
    if (testATADirect()) {
        FAccessMethod = amATADirect;
        FDeviceType = dtATA;
    } else if (testATAIndirect()) {
        FAccessMethod = amATAIndirect;
        FDeviceType = dtATA;
    } else if (testATAOverSCSI()) {
        FAccessMethod = amATAOverSCSI;
        FDeviceType = dtATAOverSCSI;
    } else if (testAsmediaNVMEOverSCSI()) {
        FAccessMethod = amAsmediaNVMEOverSCSI;
        FDeviceType = dtAsmediaNVMEOverSCSI;
    } else if (testNVMEOverSCSI()) {
        FAccessMethod = amNVMEOverSCSI;
        FDeviceType = dtNVMEOverSCSI;
    } else if (testNVMEStorageQuery()) {
        FAccessMethod = amNVMEStorageQuery;
        FDeviceType = dtNVMEStorageQuery;
    } else if (testSMARTIdentify() || testSMARTStatus()) {
        // The drive is known to be ATA, but no general command path was found. FSMARTOnly records
        // this while the access method stays amNone.
        FAccessMethod = amNone;
        FSMARTOnly = true;
        FDeviceType = dtATA;
    } else if (testSCSI()) {
        FAccessMethod = amSCSI;
        FDeviceType = dtSCSI;
    }
    LOG_DEBUG(this) << "==== Completed probe of " << FPath << " - Device type " << int32_t(FDeviceType)
                    << " Access method " << int32_t(FAccessMethod);
    LOG_DEBUG(this) << "=======================";
    return FDeviceType != dtNone;
}

bool DeviceOperationManagerLinux::testATADirect()
{
    ATACommandIdentifyDevice identify;
    LOG_DEBUG(this) << "Probe: ATA direct " << identify << " on " << FPath;
    const EResult result = executeATACommandDirect(identify);
    if (result != ErrorCodes::resOK) {
        LOG_DEBUG(this) << "Probe Fail: ATA direct " << identify << " on " << FPath << " failed: " << int32_t(result);
        return false;
    }
    LOG_DEBUG(this) << "Probe OK: ATA direct " << identify << " on " << FPath << " succeeded";
    return true;
}

// executeATACommandIndirect refuses each command on Linux, so this probe fails without touching
// the drive, and amATAIndirect can come only from a preset.
bool DeviceOperationManagerLinux::testATAIndirect()
{
    ATACommandIdentifyDevice identify;
    LOG_DEBUG(this) << "Probe: ATA indirect " << identify << " on " << FPath;
    const EResult result = executeATACommandIndirect(identify);
    if (result != ErrorCodes::resOK) {
        LOG_DEBUG(this) << "Probe Fail: ATA indirect " << identify << " on " << FPath
                        << " failed: " << int32_t(result);
        return false;
    }
    LOG_DEBUG(this) << "Probe OK: ATA indirect " << identify << " on " << FPath << " succeeded";
    return true;
}

// The kernel's ATA layer presents its drives with the vendor "ATA", and VPD page 0x89 is the ATA
// information page of a SCSI/ATA translation layer. Either sign is enough. The comparison relies
// on sysfsText having trimmed the blank-padded vendor field.
bool DeviceOperationManagerLinux::showsATABehindSAT()
{
    return sysfsText("device/vendor") == "ATA" || readSysfs("device/vpd_pg89").has_value();
}

// Asks both sides for their IDENTIFY data and settles FDeviceNumber. If one side answers, it is
// chosen; if both give the same identity, the master is; if they differ, findDeviceNumber compares
// them with what sysfs says about this node.
bool DeviceOperationManagerLinux::testATAOverSCSI()
{
    // Pass-through CDBs make some USB bridges hang or drop off the bus: they go only to
    // devices that sysfs shows as ATA behind a SAT layer.
    if (!showsATABehindSAT()) {
        LOG_DEBUG(this) << "Probe skipped: ATA over SCSI on " << FPath
                        << " - sysfs shows no ATA device behind a SCSI translation";
        return false;
    }
    std::array<std::array<uint8_t, IdentifyBytes>, 2> blocks {};
    bool answered[2] = { false, false };
    for (int side = 0; side < 2; ++side) {
        const char* name = side == 0 ? " (master)" : " (slave)";
        ATACommandIdentifyDevice identify;
        // Naming the side here keeps performATAOverSCSI from filling in an FDeviceNumber left from
        // before.
        identify.setMasterSlave(side == 0 ? msMaster : msSlave);
        // In seconds, as performSCSICommand multiplies by 1000 for SG_IO. A side with no drive may
        // not answer at all, and this limits the wait.
        identify.setTimeout(1);
        LOG_DEBUG(this) << "Probe: ATA over SCSI " << identify << " on " << FPath << name;
        const EResult result = performATAOverSCSI(identify);
        if (result != ErrorCodes::resOK) {
            LOG_DEBUG(this) << "Probe Fail: ATA over SCSI " << identify << " on " << FPath << name
                            << " failed: " << int32_t(result);
            continue;
        }
        // A command can succeed without delivering data. Word 2 equal to zero is taken as a sign
        // of that, and the side counts as silent.
        if (!identify.getDataBuffer() || identifyWord2(identify.getDataBuffer()) == 0) {
            LOG_DEBUG(this) << "Probe NoData: ATA over SCSI " << identify << " on " << FPath << name
                            << " succeeded, but no data returned";
            continue;
        }
        LOG_DEBUG(this) << "Probe OK: ATA over SCSI " << identify << " on " << FPath << name << " succeeded";
        // The command object and its buffer end with this pass of the loop, while both blocks are
        // compared after it.
        std::memcpy(blocks[side].data(), identify.getDataBuffer(), IdentifyBytes);
        answered[side] = true;
    }
    if (!answered[0] && !answered[1])
        return false;
    if (!answered[0]) {
        FDeviceNumber = 1;
        return true;
    }
    if (!answered[1]) {
        FDeviceNumber = 0;
        return true;
    }
    // Both bounds are inclusive byte offsets, hence the + 1: same(54, 93) compares 40 bytes.
    const auto same = [&](size_t from, size_t to) {
        return std::equal(blocks[0].begin() + from, blocks[0].begin() + to + 1, blocks[1].begin() + from);
    };
    // These bytes are the model (words 27 to 46), the serial (words 10 to 19) and the firmware
    // revision (words 23 to 26). Equality in all three means that one drive answered for both
    // sides, so there is nothing to tell apart.
    if (same(54, 93) && same(20, 39) && same(46, 53)) {
        FDeviceNumber = 0;
        return true;
    }
    return findDeviceNumber(blocks[0].data(), blocks[1].data());
}

// Compares the model, firmware and serial that sysfs shows for this node with both IDENTIFY
// blocks, in that order. A property is used only if the two sides differ in it. With no clear
// match the result is false, and the ATA over SCSI probe fails as a whole.
bool DeviceOperationManagerLinux::findDeviceNumber(const uint8_t* master, const uint8_t* slave)
{
    LOG_DEBUG(this) << "Reading sysfs identity of " << FPath;
    const std::string model = sysfsText("device/model");
    const std::string vendor = sysfsText("device/vendor");
    const std::string revision = sysfsText("device/rev");
    std::string serial;
    if (const auto page = readSysfs("device/vpd_pg80"); page && page->size() > 4) {
        // Unit serial number page: a 4-byte header, then the serial.
        const size_t length = std::min(page->size() - 4, size_t((uint8_t((*page)[2]) << 8) | uint8_t((*page)[3])));
        // The length in the header, high byte first, is capped at what the file holds: a 20-byte
        // page that claims 32 characters yields 16.
        serial = Utils::trim(std::string_view(*page).substr(4, length));
    } else {
        serial = sysfsText("device/serial");
    }
    // Not an early exit: with all four texts empty the comparisons below are skipped one by one,
    // and the method ends at its final error.
    if (model.empty() && vendor.empty() && revision.empty() && serial.empty()) {
        recordErrno(ENOENT);
        LOG_WARNING(this) << "Sysfs identity of " << FPath << " failed: " << FLastError;
    } else {
        LOG_DEBUG(this) << "Sysfs identity of " << FPath << " success: Model '" << model << "' Vendor '" << vendor
                        << "' Serial '" << serial << "' Revision '" << revision << "'";
    }

    // The bounds are word numbers, not bytes: words 27 to 46 are bytes 54 to 93, the range already
    // compared in testATAOverSCSI.
    const std::string masterModel = ataIdentifyString(master, 27, 46);
    const std::string slaveModel = ataIdentifyString(slave, 27, 46);
    const std::string masterSerial = ataIdentifyString(master, 10, 19);
    const std::string slaveSerial = ataIdentifyString(slave, 10, 19);
    const std::string masterFirmware = ataIdentifyString(master, 23, 26);
    const std::string slaveFirmware = ataIdentifyString(slave, 23, 26);

    // Sets FDeviceNumber if the candidate equals exactly one side's text. A candidate that fits
    // both or neither proves nothing and leaves the number unchanged.
    const auto decide = [&](const std::string& candidate, const std::string& masterText, const std::string& slaveText,
                            const char* basis) {
        int number = -1;
        if (candidate == masterText && candidate != slaveText)
            number = 0;
        else if (candidate == slaveText && candidate != masterText)
            number = 1;
        if (number < 0)
            return false;
        FDeviceNumber = number;
        LOG_DEBUG(this) << "Using DeviceNumber " << number << " for " << FPath << " - based on " << basis << " '"
                        << candidate << "' - '" << masterText << "' - '" << slaveText << "'";
        return true;
    };

    // An ATA model name may be split over the SCSI vendor and model fields, with or without a
    // blank at the break. Vendor "ABC" and model "D100" are therefore tried as "D100", "ABC D100"
    // and "ABCD100".
    if (masterModel != slaveModel && (!model.empty() || !vendor.empty())) {
        for (const std::string& candidate : { model, vendor + " " + model, vendor + model })
            if (decide(candidate, masterModel, slaveModel, "Models"))
                return true;
    }
    if (masterFirmware != slaveFirmware && !revision.empty() && decide(revision, masterFirmware, slaveFirmware, "Revision"))
        return true;
    if (masterSerial != slaveSerial && !serial.empty()) {
        if (decide(serial, masterSerial, slaveSerial, "Serial"))
            return true;
        // Some bridges report the drive's serial as hexadecimal text of its byte-swapped words.
        const bool hexText = serial.size() >= 4
            && std::all_of(serial.begin(), serial.end(), [](char c) { return std::isxdigit(uint8_t(c)) != 0; });
        // Decoding comes after the direct comparison because a genuine serial can also consist of
        // hexadecimal digits alone.
        if (hexText && decide(decodeHexSerial(serial), masterSerial, slaveSerial, "Serial"))
            return true;
    }
    LOG_ERROR(this) << "Could not determine device number for " << FPath;
    return false;
}

// Recognises one kind of NVMe bridge by two marker bytes at offsets 36 and 37 of its INQUIRY data.
// They lie just behind the 36 bytes of the standard data, so 38 bytes are requested explicitly.
bool DeviceOperationManagerLinux::testAsmediaNVMEOverSCSI()
{
    SCSICommandInquiry inquiry;
    if (!inquiry.setAllocationLength(38))
        return false;
    LOG_DEBUG(this) << "Probe: AsmediaNVMEOverSCSI " << inquiry << " on " << FPath;
    const EResult result = performSCSICommand(inquiry);
    if (result != ErrorCodes::resOK) {
        LOG_DEBUG(this) << "Probe Fail: AsmediaNVMEOverSCSI " << inquiry << " on " << FPath
                        << " failed: " << int32_t(result);
        return false;
    }
    const uint8_t* data = inquiry.getDataBuffer();
    // performSCSICommand reduces the buffer size to what was really transferred. Testing it first
    // keeps a short answer from being judged by bytes the device did not send.
    if (inquiry.getDataBufferSize() < 38 || data[36] != 0x60 || data[37] != 0x23) {
        LOG_DEBUG(this) << "Probe Fail: AsmediaNVMEOverSCSI " << inquiry << " on " << FPath
                        << " succeeded but response didn't contain expected marker";
        return false;
    }
    LOG_DEBUG(this) << "Probe OK: AsmediaNVMEOverSCSI " << inquiry << " on " << FPath << " succeeded";
    return true;
}

// Recognises NVMe bridges by the vendor field of the INQUIRY data, which starts at byte 8 and is
// eight characters long, padded with blanks. The blanks in the compared text are therefore part of
// the match.
bool DeviceOperationManagerLinux::testNVMEOverSCSI()
{
    SCSICommandInquiry inquiry;
    LOG_DEBUG(this) << "Probe: NVMEOverSCSI " << inquiry << " on " << FPath;
    const EResult result = performSCSICommand(inquiry);
    if (result != ErrorCodes::resOK) {
        LOG_DEBUG(this) << "Probe Fail: NVMEOverSCSI " << inquiry << " on " << FPath << " failed: " << int32_t(result);
        return false;
    }
    const uint8_t* data = inquiry.getDataBuffer();
    const bool named = inquiry.getDataBufferSize() >= 96
        && (std::memcmp(data + 8, "Prograde", 8) == 0 || std::memcmp(data + 8, "NVMe    ", 8) == 0);
    if (!named) {
        LOG_DEBUG(this) << "Probe Fail: NVMEOverSCSI " << inquiry << " on " << FPath
                        << " succeeded but response didn't contain expected marker";
        return false;
    }
    LOG_DEBUG(this) << "Probe OK: NVMEOverSCSI " << inquiry << " on " << FPath << " succeeded";
    return true;
}

// Sends an Identify Controller command through the kernel's NVMe driver. Its success is the whole
// answer; the returned page is dropped.
bool DeviceOperationManagerLinux::testNVMEStorageQuery()
{
    PageBuffer data;
    if (!data.resize(4096))
        return false;
    nvme_admin_cmd command {};
    command.opcode = 0x06; // Identify
    command.nsid = 0;
    // The kernel takes the buffer address as an integer, so the page buffer has to outlive the
    // ioctl.
    command.addr = reinterpret_cast<uintptr_t>(data.data());
    command.data_len = 4096;
    command.cdw10 = 1; // CNS 1: the controller
    command.timeout_ms = 10000;
    const int answer = FCalls.ioctl(FHandle, NVME_IOCTL_ADMIN_CMD, &command);
    // A positive answer is an NVMe status from the controller and not an errno. It leaves
    // FLastError as it was, but still fails the probe.
    if (answer < 0)
        recordErrno(-answer);
    return answer == 0;
}

bool DeviceOperationManagerLinux::testSMARTIdentify()
{
    // The identity the kernel read when it attached the drive: no command reaches the drive.
    std::array<uint8_t, IdentifyBytes> data {};
    LOG_DEBUG(this) << "Probe: SMART IDENTIFY on " << FPath;
    // The kernel fills in the full 512-byte identity, so the buffer must not be smaller.
    const int answer = FCalls.ioctl(FHandle, HDIO_GET_IDENTITY, data.data());
    if (answer < 0) {
        recordErrno(-answer);
        LOG_DEBUG(this) << "Probe Fail: SMART IDENTIFY on " << FPath << " failed: " << FLastError;
        return false;
    }
    LOG_DEBUG(this) << "Probe OK: SMART IDENTIFY on " << FPath << " succeeded";
    return true;
}

bool DeviceOperationManagerLinux::testSMARTStatus()
{
    // RETURN SMART STATUS changes nothing on the drive; ENABLE SMART OPERATIONS, which would,
    // is never sent.
    std::array<uint8_t, 4> args { 0xB0, 0x00, 0xDA, 0x00 };
    // For the SMART command 0xB0 the kernel reads the next bytes as LBA low, features and sector
    // count. The count of 0 means that no data follows, so four bytes are enough.
    const int answer = FCalls.ioctl(FHandle, HDIO_DRIVE_CMD, args.data());
    // What counts is that the request was carried; the drive's health is not read from the answer.
    if (answer >= 0) {
        LOG_DEBUG(this) << "HDIO_DRIVE_CMD RETURN_SMART_STATUS on " << FPath << " : OK";
        return true;
    }
    recordErrno(-answer);
    // Drivers that do not know the request answer ENOTTY or EINVAL; only other errors are news.
    LOG_AT(answer == -ENOTTY || answer == -EINVAL ? Log::lvDebug : Log::lvError, this)
        << "HDIO_DRIVE_CMD RETURN_SMART_STATUS on " << FPath << " : " << FLastError << " ("
        << errorText(FLastError) << ")";
    return false;
}

// The broadest probe: an answer to INQUIRY is enough, whatever it contains.
bool DeviceOperationManagerLinux::testSCSI()
{
    SCSICommandInquiry inquiry;
    LOG_DEBUG(this) << "Probe: SCSI " << inquiry << " on " << FPath;
    const EResult result = performSCSICommand(inquiry);
    if (result != ErrorCodes::resOK) {
        LOG_DEBUG(this) << "Probe Fail: SCSI " << inquiry << " on " << FPath << " failed: " << int32_t(result);
        return false;
    }
    LOG_DEBUG(this) << "Probe OK: SCSI " << inquiry << " on " << FPath << " succeeded";
    return true;
}

// The entry point for commands from outside, and the place where writing commands are stopped
// before they reach a handle. An operation whose type does not match its class is rejected as an
// invalid parameter.
EResult DeviceOperationManagerLinux::performOperation(Operation& operation)
{
    switch (operation.getType()) {
    case otATACommand: {
        auto* command = dynamic_cast<ATACommand*>(&operation);
        if (!command)
            return ErrorCodes::resInvalidParameter;
        // Checked on the ATA command itself, before it is wrapped, because the wrapper bypasses
        // the opcode list for SCSI commands.
        if (!command->isReadOnlyCommand()) {
            LOG_WARNING(this) << "Refused " << *command << " on " << FPath
                              << ": only commands that read from the drive are sent";
            return ErrorCodes::resAccessDenied;
        }
        if (FDeviceType == dtATAOverSCSI)
            return FPseudoATAPassThrough ? performATAOverSCSI_CC(*command) : performATAOverSCSI(*command);
        return performATACommand(*command);
    }
    case otSCSICommand: {
        auto* command = dynamic_cast<SCSICommand*>(&operation);
        if (!command)
            return ErrorCodes::resInvalidParameter;
        // The first CDB byte is the operation code, which alone decides here.
        if (!isReadOnlySCSICommand(command->getCDB()[0])) {
            LOG_WARNING(this) << "Refused " << *command << " on " << FPath
                              << ": only commands that read from the drive are sent";
            return ErrorCodes::resAccessDenied;
        }
        return performSCSICommand(*command);
    }
    }
    return ErrorCodes::resNotImplemented;
}

// FATAPassThroughKind remembers the path settled by the first command: -1 means not yet chosen, 0
// direct and 1 indirect. Later commands follow it without another trial.
EResult DeviceOperationManagerLinux::performATACommand(ATACommand& command)
{
    EResult result;
    if (FATAPassThroughKind == -1) {
        result = executeATACommandDirect(command);
        if (result != ErrorCodes::resOK && (FLastError == 87 || FLastError == 1 || FLastError == 50)) {
            result = executeATACommandIndirect(command);
            FATAPassThroughKind = 1;
        } else {
            FATAPassThroughKind = 0;
        }
    } else if (FATAPassThroughKind == 0) {
        result = executeATACommandDirect(command);
    } else if (FATAPassThroughKind == 1) {
        result = executeATACommandIndirect(command);
    } else {
        result = ErrorCodes::resInternalError;
    }
    LOG_DEBUG(this) << "ATA " << command << " on " << FPath << " returned " << int32_t(result) << " Status 0x"
                    << std::noshowbase << std::hex << int(command.getTFOutStatus()) << " Error 0x" << int(command.getTFOutError())
                    << std::dec;
    return result;
}

// HDIO_DRIVE_CMD takes just four argument bytes. A command that needs more is refused up front,
// since registers dropped on the way would make the drive run a different command.
EResult DeviceOperationManagerLinux::executeATACommandDirect(ATACommand& command)
{
    const ATACommand::Registers& in = command.tfInCurrent();
    const ATACommand::Registers& previous = command.tfInPrevious();
    const bool smart = in[ATACommand::trCommand] == accSMART;
    const uint16_t sectors = command.getDataDirection() == ddIn ? command.getDataBufferSectors() : 0;
    // HDIO_DRIVE_CMD carries the command, the features, one more byte (the count, or LBA low for
    // SMART, whose LBA mid and high the kernel fills) and the number of sectors to read.
    const bool previousClear = std::all_of(previous.begin(), previous.end(), [](uint8_t b) { return b == 0; });
    // For SMART the kernel sets LBA mid and high to 0x4F and 0xC2 itself, so the command must hold
    // these values or zeros. For other commands no LBA byte is passed on, so all three must be
    // zero.
    const bool lbaCarried = smart
        ? (in[ATACommand::trLBAMid] == 0x4F && in[ATACommand::trLBAHigh] == 0xC2)
            || (in[ATACommand::trLBAMid] == 0 && in[ATACommand::trLBAHigh] == 0)
        : in[ATACommand::trLBALow] == 0 && in[ATACommand::trLBAMid] == 0 && in[ATACommand::trLBAHigh] == 0;
    // The limit of 255 comes from the one-byte sector field, where 256 would turn into 0. A
    // reading command also needs at least one sector and a buffer to receive it.
    const bool carried = !command.is48Bit() && !command.isDMA() && command.getDataDirection() != ddOut
        && previousClear && lbaCarried && (in[ATACommand::trDevice] & 0x0F) == 0 && sectors <= 255
        && (command.getDataDirection() != ddIn || (sectors != 0 && command.getDataBuffer()));
    if (!carried) {
        FLastError = ErrorCodes::Linux::fromErrno(EOPNOTSUPP);
        LOG_WARNING(this) << "HDIO_DRIVE_CMD cannot carry " << command;
        return ErrorCodes::resNotSupported;
    }
    // The kernel writes the sectors straight behind the four argument bytes, so one buffer holds
    // both: with 512-byte sectors, an IDENTIFY needs 516 bytes.
    std::vector<uint8_t> args(4 + size_t(sectors) * ATACommand::SectorSize);
    args[0] = in[ATACommand::trCommand];
    args[1] = smart ? in[ATACommand::trLBALow] : in[ATACommand::trCount];
    args[2] = in[ATACommand::trFeatures];
    args[3] = uint8_t(sectors);
    const int answer = FCalls.ioctl(FHandle, HDIO_DRIVE_CMD, args.data());
    // libata leaves the arguments as they were when the drive reports no error, and writes
    // status, error and count over them when it answered with sense (then with EIO when the
    // status has its error bit); a status equal to the command byte is thus no status.
    const bool statusWritten = args[0] != in[ATACommand::trCommand];
    // EIO with a written status means that the drive did answer, with an error. That counts as
    // carried out, and the caller finds the drive's verdict in the output registers. For IDENTIFY
    // (0xEC), args[0] still at 0xEC makes this a failed ioctl, while 0x51 is a status from the
    // drive.
    if (answer < 0 && !(answer == -EIO && statusWritten)) {
        recordErrno(-answer);
        LOG_WARNING(this) << "ioctl HDIO_DRIVE_CMD failed for " << command << ": " << FLastError << " ("
                          << errorText(FLastError) << ")";
        return ErrorCodes::fromWin32Error(FLastError);
    }
    ATACommand::Registers& out = command.tfOutCurrent();
    // Registers that this ioctl does not report read as zero instead of keeping values from an
    // earlier run.
    out.fill(0);
    command.tfOutPrevious().fill(0);
    if (statusWritten) {
        out[ATACommand::trStatus] = args[0];
        out[ATACommand::trError] = args[1];
        out[ATACommand::trCount] = args[2];
    } else {
        out[ATACommand::trStatus] = 0x50; // ready, seek complete
    }
    // A nonzero count implies a reading command with a buffer, as checked above, so the pointer
    // needs no test here.
    if (sectors != 0)
        std::memcpy(command.getDataBuffer(), args.data() + 4, size_t(sectors) * ATACommand::SectorSize);
    return ErrorCodes::resOK;
}

// Sends nothing. FLastError is set as well, so that it agrees with the returned result.
EResult DeviceOperationManagerLinux::executeATACommandIndirect(ATACommand& command)
{
    FLastError = ErrorCodes::Linux::fromErrno(EOPNOTSUPP);
    LOG_DEBUG(this) << "No buffered ATA pass-through for " << command << " on " << FPath;
    return ErrorCodes::resNotSupported;
}

// Wraps the command in a SCSI pass-through CDB and sends it. A command that names no side gets the
// one found by the probe, and this choice stays in the caller's object.
EResult DeviceOperationManagerLinux::performATAOverSCSI(ATACommand& command)
{
    if (FDeviceNumber != -1 && command.getMasterSlave() == msUndefined) {
        LOG_DEBUG(this) << "Using preset DN " << FDeviceNumber << " for " << command;
        command.setMasterSlave(FDeviceNumber != 0 ? msSlave : msMaster);
    }
    // Still undefined when no device number is known. Guessing could address the wrong drive, so
    // nothing is sent.
    if (command.getMasterSlave() == msUndefined) {
        LOG_DEBUG(this) << "MS undefined for " << command;
        return ErrorCodes::resInvalidConfiguration;
    }
    SCSICommandATAPassThrough wrapper(command);
    // Must precede performSCSICommand, which reads the size and bytes of the wrapper's CDB.
    wrapper.prepare();
    const EResult result = performSCSICommand(wrapper);
    if (result == ErrorCodes::resOK)
        wrapper.executionCompleted();
    else
        wrapper.executionFailed();
    LOG_DEBUG(this) << "ATA over SCSI " << command << " on " << FPath << " returned " << int32_t(result);
    return result;
}

// Reached when FPseudoATAPassThrough is set for an ATA over SCSI device; it answers with a refusal
// before building a request.
EResult DeviceOperationManagerLinux::performATAOverSCSI_CC(ATACommand& command)
{
    LOG_WARNING(this) << "ATA over SCSI CC " << command << " on " << FPath
                      << " refused: the vendor pass-through 0xCC is never sent";
    return ErrorCodes::resAccessDenied;
}

// Sends a CDB through SG_IO. resOK means that an answer came back, not that the device carried out
// the command: the SCSI status and sense are stored in the command for the caller to judge.
EResult DeviceOperationManagerLinux::performSCSICommand(SCSICommand& command)
{
    if (command.getCDBSize() == 0 || command.getCDBSize() > MaxSGCDBBytes) {
        LOG_WARNING(this) << "CDB of " << command.getCDBSize() << " bytes cannot be sent: " << command;
        return ErrorCodes::resInvalidParameter;
    }
    std::array<uint8_t, MaxSenseBytes> sense {};
    std::array<uint8_t, MaxSGCDBBytes> cdb {};
    std::memcpy(cdb.data(), command.getCDB(), command.getCDBSize());
    sg_io_hdr_t request {};
    // The sg driver requires this letter as the mark of its version 3 request structure.
    request.interface_id = 'S';
    const uint32_t size = command.getDataBufferSize();
    // The direction is settled first, and length and pointer follow from it, so a request without
    // data carries neither.
    if (size == 0 || command.getDataDirection() == ddNone)
        request.dxfer_direction = SG_DXFER_NONE;
    else
        request.dxfer_direction = command.getDataDirection() == ddIn ? SG_DXFER_FROM_DEV : SG_DXFER_TO_DEV;
    request.cmd_len = uint8_t(command.getCDBSize());
    request.mx_sb_len = uint8_t(sense.size());
    request.dxfer_len = request.dxfer_direction == SG_DXFER_NONE ? 0 : size;
    request.dxferp = request.dxfer_direction == SG_DXFER_NONE ? nullptr : command.getDataBuffer();
    request.cmdp = cdb.data();
    request.sbp = sense.data();
    // Seconds become milliseconds in 64 bits and are then capped. 5,000,000 seconds would be
    // 5,000,000,000 ms, which does not fit in 32 bits and would wrap to a much shorter timeout.
    request.timeout = uint32_t(std::min<uint64_t>(uint64_t(command.getTimeout()) * 1000,
        std::numeric_limits<uint32_t>::max()));

    LOG_DEBUG(this) << "Attempting SG_IO on " << FPath << " for " << command;
    const int answer = FCalls.ioctl(FHandle, SG_IO, &request);
    if (answer < 0) {
        LOG_DEBUG(this) << "Failed SG_IO on " << FPath << " for " << command;
        recordErrno(-answer);
        LOG_WARNING(this) << "ioctl SG_IO failed for " << command << ": " << FLastError << " ("
                          << errorText(FLastError) << ")";
        return ErrorCodes::fromWin32Error(FLastError);
    }
    LOG_DEBUG(this) << "Completed SG_IO on " << FPath << " for " << command;
    const size_t senseLength = std::min<size_t>(request.sb_len_wr, sense.size());
    // The driver's code is in the low four bits; a status of 0x18, for instance, still reads as
    // DriverSense.
    const uint16_t driverByte = request.driver_status & 0x0F;
    // Sense data proves that the device itself answered, so with sense present even a nonzero host
    // status is passed on as a result.
    if (senseLength == 0 && (request.host_status != 0 || (driverByte != 0 && driverByte != DriverSense))) {
        // The request never got an answer from the device: a transport failure, not a result.
        EResult result = ErrorCodes::resIOError;
        int error = EIO;
        if (request.host_status == DidTimeOut || driverByte == DriverTimeout) {
            result = ErrorCodes::resTimeout;
            error = ETIMEDOUT;
        } else if (request.host_status == DidNoConnect) {
            result = ErrorCodes::resConnectionLost;
            error = ENOTCONN;
        }
        recordErrno(error);
        LOG_WARNING(this) << "SG_IO on " << FPath << " for " << command << " failed: host status "
                          << request.host_status << " driver status " << request.driver_status;
        return result;
    }
    // resid counts the bytes that were not transferred: 96 requested with 60 left over gives a
    // size of 36. Negative or oversized values are ignored, since the unsigned subtraction would
    // wrap. The probes rely on this size to notice short answers.
    if (request.dxfer_direction == SG_DXFER_FROM_DEV && request.resid > 0 && uint32_t(request.resid) <= size)
        command.setDataBufferSize(size - uint32_t(request.resid));
    command.setSense(SCSISense(request.status, sense.data(), senseLength));
    LOG_DEBUG(this) << "SCSI " << command << " on " << FPath << " returned " << 0 << " Sense "
                    << command.getSense();
    return ErrorCodes::resOK;
}

void DeviceOperationManagerLinux::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("Path", FPath);
    dumper.member("FExclusive", FExclusive);
    dumper.member("FWriteAccess", FWriteAccess);
    dumper.member("FReadAccess", FReadAccess);
    dumper.member("FQueryAccess", FQueryAccess);
    dumper.member("FDeviceType", int32_t(FDeviceType));
    dumper.member("FAccessMethod", int32_t(FAccessMethod));
}
