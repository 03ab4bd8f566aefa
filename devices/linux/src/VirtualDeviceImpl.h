// Devices::Linux::VirtualDeviceImpl: an image file, a byte range of one, or a block device
// named by its path, as a read-only device. The source is opened read-only once, at
// construction, and stays open for the device's life; its size is taken then and never
// again.
#pragma once

#include "devices/src/VirtualDevice.h"

#include <cstdint>
#include <string>

namespace Devices::Linux {

class VirtualDeviceImpl : public VirtualDevice {
public:
    /// The name is kept as given (the manager has normalised its separators). begin == end
    /// stands for the range from begin to the source's end. blockSize must not be 0. A
    /// source that cannot be opened still makes a device, one that is not ready.
    VirtualDeviceImpl(DeviceManager* manager, std::string fileName, uint64_t beginOffset, uint64_t endOffset,
        uint32_t blockSize);
    ~VirtualDeviceImpl() override;
    VirtualDeviceImpl(const VirtualDeviceImpl&) = delete;
    VirtualDeviceImpl& operator=(const VirtualDeviceImpl&) = delete;

    /// The manager that lists it now (a rescan gathered apart hands its devices over).
    void setManager(DeviceManager* manager) { FManager = manager; }
    DeviceManager* getManager() const override { return FManager; }
    EDeviceClass getDeviceClass() const override { return FDeviceClass; }
    const char* getIdentifier() const override { return FFileName.c_str(); }
    const char* getUniquePath() const override { return FFileName.c_str(); }
    const char* getPropertyIdentifier() const override { return FFileName.c_str(); }
    bool getReadAccess() const override { return FReadAccess; }
    bool getWriteAccess() const override { return FWriteAccess; }
    bool isReadOnly() const override { return FReadOnly; }
    bool isReady() const override { return FReady; }
    uint32_t getBlockSize() const override { return FBlockSize; }
    uint64_t getBlockCount() const override { return FBlockCount; }
    uint32_t getOptimalBlockCount() const override { return FOptimalBlockCount; }
    /// Nothing is examined again: the size stays the one taken at construction.
    void refresh() override { }
    /// resNotReady when the source is not open; otherwise a reader over [begin, end) on a
    /// descriptor of its own, so readers may be used on several threads at once and may
    /// outlive the device.
    ErrorCodes::EResult openBlockReader(std::unique_ptr<Utils::BlockReader>& reader) override;
    /// Always resAccessDenied: an image is never written.
    ErrorCodes::EResult openBlockWriter(std::unique_ptr<Utils::BlockWriter>& writer) override;
    bool isHardwareDevice() const override { return false; }
    /// True when the path resolves (realpath) to exactly the source's resolved path; for a
    /// block device also when the path lies on a file system of that device or of one of
    /// its partitions.
    bool containsPath(const char* path) const override;

    const char* getFileName() const override { return FFileName.c_str(); }
    uint64_t getBeginOffset() const override { return FBeginOffset; }
    uint64_t getEndOffset() const override { return FEndOffset; }

    /// The system's error of the failed open, as a Windows code; 0 when the source is open.
    uint32_t lastError() const { return FLastError; }

private:
    bool open();
    static int checkSource(int handle, bool& blockDevice, uint64_t& deviceNumber);
    bool onThisBlockDevice(const std::string& path) const;

    DeviceManager* FManager = nullptr; // not owned
    EDeviceClass FDeviceClass = dcVirtual;
    bool FReadOnly = true;
    bool FReady = false;
    uint32_t FBlockSize = 0;
    uint32_t FOptimalBlockCount = 512;
    uint64_t FBlockCount = 0;
    bool FReadAccess = true;
    bool FWriteAccess = false;
    int FHandle = -1; // owned, read-only; -1 when the source could not be opened
    std::string FFileName;
    uint64_t FBeginOffset = 0;
    uint64_t FEndOffset = 0;
    uint32_t FLastError = 0;
    std::string FResolvedPath; // realpath of the source, empty when unknown
    bool FBlockDevice = false;
    uint64_t FDeviceNumber = 0; // of a block device source
};

} // namespace Devices::Linux
