// DevOp::DeviceOperationManagerLinux: the Linux device operation manager. Opens a device node
// read-only, classifies it from sysfs, probes the pass-through methods in a fixed order, and
// sends ATA commands through HDIO_DRIVE_CMD or SAT ATA PASS-THROUGH over SG_IO, SCSI commands
// through SG_IO and NVMe Identify through the NVMe admin ioctl. It sends only commands that
// read from the drive: no write, no SMART enable, no vendor pass-through.
#pragma once

#include "devop/linux/src/SystemCalls.h"
#include "devop/src/DeviceOperationManagerImpl.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Log {
class ObjectDumper;
}

namespace DevOp {

class ATACommand;
class SCSICommand;

class DeviceOperationManagerLinux : public DeviceOperationManagerImpl {
public:
    /// `calls` is not owned and must outlive the manager.
    explicit DeviceOperationManagerLinux(Linux::SystemCalls& calls = Linux::SystemCalls::current());
    /// Closes a descriptor the manager opened; an adopted one stays open.
    ~DeviceOperationManagerLinux() override;

    ErrorCodes::EResult open(const std::string& path, bool wantExclusive) override;
    ErrorCodes::EResult setHandle(
        const std::string& path, int handle, bool exclusive, bool write, bool read, bool query) override;
    /// ATA commands other than read-only ones, and SCSI commands other than INQUIRY, REQUEST
    /// SENSE and READ(10), are refused with resAccessDenied before anything is sent.
    ErrorCodes::EResult performOperation(Operation& operation) override;
    int getHandle() const override { return FHandle; }
    bool isSMARTOnly() const override { return FSMARTOnly; }
    std::string getPath() const override { return FPath; }

    /// HDIO_DRIVE_CMD, falling back to the buffered form (which Linux lacks) when the first
    /// command finds the direct request unsupported.
    ErrorCodes::EResult performATACommand(ATACommand& command);
    /// HDIO_DRIVE_CMD: 28-bit non-data or PIO data-in commands whose registers it can carry;
    /// any other answers resNotSupported unsent.
    ErrorCodes::EResult executeATACommandDirect(ATACommand& command);
    /// resNotSupported: Linux has no buffered ATA pass-through request.
    ErrorCodes::EResult executeATACommandIndirect(ATACommand& command);
    /// SAT ATA PASS-THROUGH (16) over SG_IO, to the drive the probe found (master or slave)
    /// unless the command names one; resInvalidConfiguration unsent when neither is known.
    ErrorCodes::EResult performATAOverSCSI(ATACommand& command);
    /// resAccessDenied unsent: the vendor pass-through 0xCC is never sent.
    ErrorCodes::EResult performATAOverSCSI_CC(ATACommand& command);
    /// SG_IO. resOK whenever the request reached the device (the sense data judges); a
    /// transport failure without sense answers resTimeout, resConnectionLost or resIOError;
    /// a 32-byte CDB answers resInvalidParameter unsent.
    ErrorCodes::EResult performSCSICommand(SCSICommand& command);

    int32_t getDeviceNumber() const { return FDeviceNumber; }
    int32_t getATAPassThroughKind() const { return FATAPassThroughKind; }
    uint32_t getLastError() const { return FLastError; }
    bool isPseudoATAPassThrough() const { return FPseudoATAPassThrough; }

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    bool tryOpen(const std::string& path, bool wantExclusive);
    bool determineDeviceType();
    bool probePhysicalDevice();
    bool findDeviceNumber(const uint8_t* master, const uint8_t* slave);
    bool testATADirect();
    bool testATAIndirect();
    bool testATAOverSCSI();
    bool testAsmediaNVMEOverSCSI();
    bool testNVMEOverSCSI();
    bool testNVMEStorageQuery();
    bool testSMARTIdentify();
    bool testSMARTStatus();
    bool testSCSI();
    bool showsATABehindSAT();
    std::optional<std::string> readSysfs(const std::string& name);
    std::string sysfsText(const std::string& name);
    void forgetHandle();
    void recordErrno(int error);

    Linux::SystemCalls& FCalls;
    bool FOwnsHandle = false;
    bool FSMARTOnly = false;
    bool FPseudoATAPassThrough = false;
    int FHandle = -1;
    uint32_t FLastError = 0;
    std::string FPath;
    /// The device's folder in sysfs ("/sys/dev/block/8:16"); empty when there is none.
    std::string FSysfsPath;
    int32_t FDeviceNumber = -1;
    int32_t FATAPassThroughKind = -1;
};

} // namespace DevOp
