// Devices::VirtualDevice: an image file, or a byte range of one, standing in for a disk.
// It is read, never written.
#pragma once

#include "devices/src/Device.h"

#include <cstdint>

namespace Devices {

class VirtualDevice : public Device {
public:
    /// The image's name as it was added, separators normalised.
    virtual const char* getFileName() const = 0;
    /// The byte range [begin, end) of the file that the device presents.
    virtual uint64_t getBeginOffset() const = 0;
    virtual uint64_t getEndOffset() const = 0;

    void debugPrint(Log::ObjectDumper& dumper) const override;
};

} // namespace Devices
