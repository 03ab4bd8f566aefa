// DiscRec::Device: one recorder as its manager's last rescan found it. Handles belong to
// their manager and stay valid until it rescans or is destroyed. Every medium query asks
// the drive again.
#pragma once

#include "discrec/src/DiscRec/EMediaLoadState.h"
#include "discrec/src/DiscRec/MediaType.h"
#include "foundation/src/ErrorCodes/EResult.h"

#include <cstdint>
#include <string>

namespace Log {
class ObjectDumper;
}

namespace DiscRec {

class DeviceImpl;
class Image;
class RecordingEventHandler;

class Device {
public:
    explicit Device(DeviceImpl& impl);
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const std::string& getID() const;
    const std::string& getProductID() const;
    const std::string& getVendorID() const;
    const std::string& getProductRevision() const;
    const std::string& getVolumeName() const;
    unsigned getVolumePathNameCount() const;
    /// Throws std::out_of_range at or beyond the count.
    const std::string& getVolumePathName(unsigned index) const;
    bool isRecorder() const;

    EMediaLoadState loadState();
    MediaType mediaType();
    /// Free sectors of 2048 bytes on the medium; 0 when unknown.
    int64_t freeSectors();
    ErrorCodes::EResult eject();
    ErrorCodes::EResult closeTray();
    /// Writes the image onto the blank medium and closes it; blocks until the write ended.
    /// resOK or resUnhandledOSError.
    ErrorCodes::EResult record(Image& image, RecordingEventHandler* handler);

    DeviceImpl& impl() const { return FImpl; }
    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    DeviceImpl& FImpl; // owns this handle
};

} // namespace DiscRec
