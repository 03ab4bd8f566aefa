// DiscRec::DeviceImpl: a recorder's identity from the scan and its medium queries, turned into
// the recorder classes' states. A drive that could not be opened stays listed without
// properties and answers NoMedia until the next rescan.
#pragma once

#include "discrec/src/DiscRec/Drives.h"
#include "discrec/src/DiscRec/EMediaLoadState.h"
#include "discrec/src/DiscRec/MediaType.h"
#include "foundation/src/ErrorCodes/EResult.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Log {
class ObjectDumper;
}

namespace DiscRec {

class Device;
class Image;
class RecordingEventHandler;

class DeviceImpl {
public:
    DeviceImpl(std::shared_ptr<Drives> drives, const DriveIdentity& identity);
    ~DeviceImpl();
    DeviceImpl(const DeviceImpl&) = delete;
    DeviceImpl& operator=(const DeviceImpl&) = delete;

    Device& handle() const { return *FHandle; }

    EMediaLoadState loadState();
    MediaType mediaType();
    int64_t freeSectors();
    ErrorCodes::EResult eject();
    ErrorCodes::EResult closeTray();
    ErrorCodes::EResult record(Image& image, RecordingEventHandler* handler);

    /// The load state a drive's answer stands for. Overwritable media and files standing in
    /// for drives count as blank only while no file system is found on them, so that a
    /// rewritable disc holding data is never written over.
    static EMediaLoadState loadStateOf(const MediaStatus& status);
    /// True when a profile is one a recorder can write.
    static bool isWritableProfile(int32_t profile);
    static bool isOverwritableProfile(int32_t profile);

    void dumpMembers(Log::ObjectDumper& dumper) const;

    std::unique_ptr<Device> FHandle;
    std::string FID;
    std::string FProductID;
    std::string FVendorID;
    std::string FProductRevision;
    std::string FVolumeName;
    std::vector<std::string> FVolumePathNames;
    bool FIsRecorder = false;
    bool FOpened = false;
    bool FLastQueried = true; // of the last medium query, to log a change once
    int32_t FLastMS = -1; // the drive's status at the last medium query
    std::vector<int32_t> FProfilesSupported;

private:
    MediaStatus query();

    std::shared_ptr<Drives> FDrives;
};

} // namespace DiscRec
