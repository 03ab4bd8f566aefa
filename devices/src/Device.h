// Devices::Device: a disk, a volume or an image file as the programs see it, owned by the
// device manager that made it. Texts are UTF-8 and stay valid until the device is refreshed
// or deleted.
#pragma once

#include "devices/src/EDeviceClass.h"
#include "foundation/src/ErrorCodes/EResult.h"
#include "foundation/src/Utils/BlockReader.h"
#include "foundation/src/Utils/BlockWriter.h"

#include <cstdint>
#include <memory>

namespace Log {
class ObjectDumper;
}

namespace Devices {

class DeviceManager;

class Device {
public:
    virtual ~Device() = default;

    /// The manager that created the device (not owned).
    virtual DeviceManager* getManager() const = 0;
    virtual EDeviceClass getDeviceClass() const = 0;
    /// "PD:" or "LD:" and the system's id of the device; an image file's normalised name.
    /// Unique within its manager's list of the class, compared byte by byte.
    virtual const char* getIdentifier() const = 0;
    /// The path the system opens the device by; empty for a volume that could not be examined.
    virtual const char* getUniquePath() const = 0;
    /// The key of the device's settings; empty where the kind keeps none.
    virtual const char* getPropertyIdentifier() const = 0;
    /// Whether the device could be opened for reading, and for writing, when last examined.
    virtual bool getReadAccess() const = 0;
    virtual bool getWriteAccess() const = 0;
    virtual bool isReadOnly() const = 0;
    /// A medium is present and its size known; a device that is not ready may report 0 blocks.
    virtual bool isReady() const = 0;
    virtual uint32_t getBlockSize() const = 0;
    virtual uint64_t getBlockCount() const = 0;
    /// Blocks per read that suit the device; 0 when it has no preference.
    virtual uint32_t getOptimalBlockCount() const = 0;
    /// Examines the device again.
    virtual void refresh() = 0;
    /// On resOK, a new reader over the whole device; the output is untouched otherwise. The
    /// reader holds its own access to the device: it may outlive a rescan or the device, and
    /// is handed back through DeviceManager::releaseBlockReader.
    virtual ErrorCodes::EResult openBlockReader(std::unique_ptr<Utils::BlockReader>& reader) = 0;
    /// As openBlockReader for writing; a read-only device refuses.
    virtual ErrorCodes::EResult openBlockWriter(std::unique_ptr<Utils::BlockWriter>& writer) = 0;
    /// True for disks and volumes, false for image files.
    virtual bool isHardwareDevice() const = 0;
    /// Whether the file or folder named by the path lies on this device; false for a null
    /// or empty path.
    virtual bool containsPath(const char* path) const = 0;

    /// Every property above, read through the getters, so that overrides show.
    virtual void debugPrint(Log::ObjectDumper& dumper) const;
};

} // namespace Devices
