// DiscRec::Drives: what the recorder classes ask of the machine's drives. The platform gives
// one over its optical drives (machineDrives); tests give one of their own, or files that
// stand in for drives (stdioDrives). A drive is named by its address, which is the recorder's
// ID; only addresses the last scan listed are ever opened.
#pragma once

#include "foundation/src/ErrorCodes/EResult.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace DiscRec {

class Image;
class RecordingEventHandler;

/// A drive's own view of its medium, in the values the drive library uses.
enum EDiscStatus : int32_t {
    dsUnready = 0, // not yet known
    dsBlank = 1, // writable from the start; also overwritable media, whatever they hold
    dsEmpty = 2, // no medium
    dsAppendable = 3,
    dsFull = 4,
    dsUngrabbed = 5,
    dsUnsuitable = 6,
};

struct DriveIdentity {
    std::string FAddress;
    std::string FProductID;
    std::string FVendorID;
    std::string FProductRevision;
    std::string FVolumeName;
    std::vector<std::string> FVolumePathNames;
    std::vector<int32_t> FProfiles;
    /// False when the drive could not be opened: only the address and the paths are known.
    bool FOpened = false;
};

struct MediaStatus {
    /// False when the drive could not be asked (gone, held by another program).
    bool FQueried = false;
    EDiscStatus FStatus = dsEmpty;
    /// The current MMC profile; 0 without a medium, 0xFFFF for a file standing in for a drive.
    int32_t FProfile = 0;
    uint64_t FAvailableBytes = 0;
    /// An ISO 9660 or UDF file system was found at the start of the medium.
    bool FHoldsFileSystem = false;
};

class Drives {
public:
    virtual ~Drives() = default;

    /// The drives there are now, in a stable order.
    virtual std::vector<DriveIdentity> scan() = 0;
    virtual MediaStatus queryMedia(const std::string& address) = 0;
    virtual ErrorCodes::EResult eject(const std::string& address) = 0;
    virtual ErrorCodes::EResult closeTray(const std::string& address) = 0;
    /// Writes the image onto the medium as one session and closes the medium; returns when the
    /// write has ended. Reports go to the handler (may be null) on the calling thread.
    /// resOK, or resUnhandledOSError for every failure.
    virtual ErrorCodes::EResult write(
        const std::string& address, Image& image, RecordingEventHandler* handler)
        = 0;
};

/// True when the drive library can be used in this process (platform code).
bool recordingSupported();
/// The machine's optical drives (platform code).
std::shared_ptr<Drives> machineDrives();

/// A regular file that stands in for a drive holding a rewritable medium of the given
/// capacity (0: what the file's file system has free).
struct StdioDrive {
    std::string FPath;
    uint64_t FCapacityBytes = 0;
};
/// Drives over files, for tests only: addresses are "stdio:" and the path. A path that is a
/// link or exists as anything but a regular file is not listed (platform code).
std::shared_ptr<Drives> stdioDrives(const std::vector<StdioDrive>& files);

} // namespace DiscRec
