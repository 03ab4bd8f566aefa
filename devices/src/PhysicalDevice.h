// Devices::PhysicalDevice: a disk, optical or floppy drive (the whole medium), with its
// hardware identity, bus and the volumes on it.
#pragma once

#include "devices/src/Device.h"
#include "devices/src/EBusType.h"
#include "devices/src/EPhysicalDeviceType.h"

#include <cstdint>

namespace Devices {

class PhysicalDevice : public Device {
public:
    virtual EPhysicalDeviceType getDeviceType() const = 0;
    virtual const char* getHardwareVendor() const = 0;
    virtual const char* getHardwareModel() const = 0;
    virtual const char* getHardwareSerial() const = 0;
    virtual const char* getHardwareRevision() const = 0;
    /// Lower-case hexadecimal; empty when the medium reports none.
    virtual const char* getMediaSerial() const = 0;
    virtual bool isDevicePresent() const = 0;
    virtual bool isMediaPresent() const = 0;
    virtual EBusType getBusType() const = 0;
    virtual uint32_t getLogicalDeviceCount() const = 0;
    /// The identifier ("LD:" ...) of a volume on the device; null when the index is not
    /// below the count.
    virtual const char* getLogicalDevice(uint32_t index) const = 0;
    virtual uint32_t getPortNumber() const = 0;
    /// 0 unless the device is attached by USB.
    virtual uint16_t getUSBVID() const = 0;
    virtual uint16_t getUSBPID() const = 0;

    void debugPrint(Log::ObjectDumper& dumper) const override;
};

} // namespace Devices
