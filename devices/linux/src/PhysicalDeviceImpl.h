// Devices::Linux::PhysicalDeviceImpl: one disk, optical or floppy drive of the machine. Its
// identity comes from sysfs first (SCSI vendor, model, revision and unit serial page; NVMe
// and MMC attributes), then from the IDENTIFY data the ATA layer keeps (HDIO_GET_IDENTITY),
// then from an IDENTIFY command sent through the identify source, only to drives that sysfs
// shows to be ATA. Examining a drive changes nothing on it: nodes are opened read-only, and
// loop devices are sent no drive commands at all.
#pragma once

#include "devices/linux/src/DeviceInfo.h"
#include "devices/src/PhysicalDevice.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace Devices::Linux {

class DeviceManagerImpl;

/// Sends ATA IDENTIFY DEVICE to the drive at the node and fills the 512 bytes as the drive
/// returned them (little-endian words); resOK or the failure.
using IdentifySource = std::function<ErrorCodes::EResult(const std::string& node, std::array<uint8_t, 512>& data)>;

class PhysicalDeviceImpl : public PhysicalDevice {
public:
    PhysicalDeviceImpl(DeviceManagerImpl* manager, const DeviceInfo& info, std::vector<std::string> logicalDevices,
        const IdentifySource& identify = {});

    /// The manager that lists it now (a rescan gathered apart hands its devices over).
    void setManager(DeviceManagerImpl* manager) { FManager = manager; }
    DeviceManager* getManager() const override;
    EDeviceClass getDeviceClass() const override { return FDeviceClass; }
    const char* getIdentifier() const override { return FIdentifier.c_str(); }
    const char* getUniquePath() const override { return FUniquePath.c_str(); }
    const char* getPropertyIdentifier() const override { return FPropertyIdentifier.c_str(); }
    bool getReadAccess() const override { return FReadAccess; }
    bool getWriteAccess() const override { return FWriteAccess; }
    bool isReadOnly() const override { return FReadOnly; }
    bool isReady() const override { return FReady; }
    uint32_t getBlockSize() const override { return FBlockSize; }
    uint64_t getBlockCount() const override { return FBlockCount; }
    uint32_t getOptimalBlockCount() const override { return FOptimalBlockCount; }
    /// Media serial and sizes again.
    void refresh() override;
    ErrorCodes::EResult openBlockReader(std::unique_ptr<Utils::BlockReader>& reader) override;
    /// resReadOnly when read-only; resLockFailed while the disk or any volume on it is
    /// mounted; otherwise an exclusive open.
    ErrorCodes::EResult openBlockWriter(std::unique_ptr<Utils::BlockWriter>& writer) override;
    bool isHardwareDevice() const override { return true; }
    /// True when any volume on the disk that the manager knows contains the path.
    bool containsPath(const char* path) const override;

    EPhysicalDeviceType getDeviceType() const override { return FDeviceType; }
    const char* getHardwareVendor() const override { return FHardwareVendor.c_str(); }
    const char* getHardwareModel() const override { return FHardwareModel.c_str(); }
    const char* getHardwareSerial() const override { return FHardwareSerial.c_str(); }
    const char* getHardwareRevision() const override { return FHardwareRevision.c_str(); }
    const char* getMediaSerial() const override { return FMediaSerial.c_str(); }
    bool isDevicePresent() const override { return FDevicePresent; }
    bool isMediaPresent() const override { return FReady; }
    EBusType getBusType() const override { return FBusType; }
    uint32_t getLogicalDeviceCount() const override { return uint32_t(FLogicalDevices.size()); }
    const char* getLogicalDevice(uint32_t index) const override;
    uint32_t getPortNumber() const override { return FPortNumber; }
    uint16_t getUSBVID() const override { return FUSBVID; }
    uint16_t getUSBPID() const override { return FUSBPID; }

    /// The bus of an enumerator name ("usb", "ata", "nvme" ...).
    static EBusType busTypeOf(const std::string& enumeratorName);

    void debugPrint(Log::ObjectDumper& dumper) const override;

private:
    bool getSizes();
    bool getMediaSerial(std::string& serial) const;
    void getHardwareInfo();
    bool readSysfsIdentity();
    bool readKernelIdentity();
    bool readIdentifyData();

    DeviceManagerImpl* FManager = nullptr; // not owned
    EDeviceClass FDeviceClass = dcPhysical;
    std::string FIdentifier;
    std::string FUniquePath;
    std::string FPropertyIdentifier;
    bool FReadOnly = true;
    bool FReady = false;
    uint32_t FBlockSize = 0;
    uint32_t FOptimalBlockCount = 0;
    uint64_t FBlockCount = 0;
    std::string FDevicePath;
    bool FReadAccess = false;
    bool FWriteAccess = false;
    bool FDeviceReadOnly = false;
    uint32_t FPortNumber = 0;
    uint16_t FUSBVID = 0;
    uint16_t FUSBPID = 0;
    EPhysicalDeviceType FDeviceType = pdtUnknown;
    std::string FHardwareVendor;
    std::string FHardwareModel;
    std::string FHardwareSerial;
    std::string FHardwareRevision;
    std::string FMediaSerial;
    bool FDevicePresent = false;
    EBusType FBusType = btUnknown;
    std::array<uint8_t, 512> FIdentifyData {};
    bool FHaveIdentifyData = false;
    std::vector<std::string> FLogicalDevices;
    std::string FSysPath;
    std::string FEnumeratorName;
    IdentifySource FIdentify;
};

} // namespace Devices::Linux
