/*
 * Keeps what a scan learned about one drive and turns the drive's later answers into load states,
 * media types and free sectors. The constructor copies the identity; from then on FOpened decides
 * whether a call reaches the shared Drives at all. Medium questions go through query, which asks
 * the drive afresh and remembers the last answer only to keep the log short. Ejecting, closing the
 * tray and writing go to Drives directly, under the drive's address.
 */
#include "discrec/src/DiscRec/DeviceImpl.h"

#include "discrec/src/DiscRec/Device.h"
#include "discrec/src/DiscRec/Image.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"

#include <algorithm>
#include <array>

using namespace DiscRec;

namespace {

// A file standing in for a drive; it behaves like a rewritable medium.
constexpr int32_t FileProfile = 0xFFFF;

// clang-format off
constexpr std::array<int32_t, 20> WritableProfiles {
    0x09, 0x0A, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x1A, 0x1B,
    0x21, 0x22, 0x2A, 0x2B, 0x41, 0x42, 0x43, 0x51, 0x52, FileProfile,
};
constexpr std::array<int32_t, 8> OverwritableProfiles { 0x12, 0x13, 0x1A, 0x2A, 0x42, 0x43, 0x52, FileProfile };
// clang-format on

} // namespace

// The handle is made while this object is still under construction; that works because Device's
// constructor only binds the reference and reads nothing through it.
DeviceImpl::DeviceImpl(std::shared_ptr<Drives> drives, const DriveIdentity& identity)
    : FHandle(std::make_unique<Device>(*this))
    , FID(identity.FAddress)
    , FDrives(std::move(drives))
{
    LOG_DEBUG(this) << "init " << FID;
    // Taken before the check below because the paths are known even for a drive that could not be
    // opened.
    FVolumePathNames = identity.FVolumePathNames;
    if (!identity.FOpened) {
        LOG_ERROR(this) << "InitializeDiscRecorder failed: the drive could not be opened";
        return;
    }
    FOpened = true;
    FProductID = identity.FProductID;
    FVendorID = identity.FVendorID;
    FProductRevision = identity.FProductRevision;
    FVolumeName = identity.FVolumeName;
    FProfilesSupported = identity.FProfiles;
    // Judged by the profiles the drive supports, not by the medium in it; an empty list gives
    // false.
    FIsRecorder = std::any_of(FProfilesSupported.begin(), FProfilesSupported.end(), isWritableProfile);
    LOG_DEBUG(this) << "init done";
}

DeviceImpl::~DeviceImpl() = default;

bool DeviceImpl::isWritableProfile(int32_t profile)
{
    return std::find(WritableProfiles.begin(), WritableProfiles.end(), profile) != WritableProfiles.end();
}

bool DeviceImpl::isOverwritableProfile(int32_t profile)
{
    return std::find(OverwritableProfiles.begin(), OverwritableProfiles.end(), profile)
        != OverwritableProfiles.end();
}

MediaStatus DeviceImpl::query()
{
    const MediaStatus status = FDrives->queryMedia(FID);
    // A poll repeats the same answer many times: a change is logged once.
    if (!status.FQueried) {
        // FLastQueried starts true, so a failure on the very first query is logged too.
        if (FLastQueried)
            LOG_ERROR(this) << "get_CurrentMediaStatus: the drive could not be asked";
        FLastQueried = false;
        // No drive status has the value -1, so it marks that there is no last status.
        FLastMS = -1;
    } else if (!FLastQueried || status.FStatus != FLastMS) {
        LOG_DEBUG(this) << "MS " << int32_t(status.FStatus) << " profile " << status.FProfile;
        FLastQueried = true;
        FLastMS = status.FStatus;
    }
    return status;
}

EMediaLoadState DeviceImpl::loadStateOf(const MediaStatus& status)
{
    if (!status.FQueried)
        return Unknown;
    switch (status.FStatus) {
    case dsUnready:
        return BecomingReady;
    case dsEmpty:
        return NoMedia;
    case dsBlank:
        // A blank status alone does not prove an overwritable medium empty. Profile 0x12 with a
        // file system found gives LoadedNotBlank; profile 0x11 is not in the overwritable list, so
        // the same answer gives LoadedBlank.
        if (isOverwritableProfile(status.FProfile) && status.FHoldsFileSystem)
            return LoadedNotBlank;
        return LoadedBlank;
    case dsAppendable:
        return LoadedNotBlank;
    case dsFull:
        return InvalidMedia;
    case dsUnsuitable:
        return IncompatibleMedia;
    // dsUngrabbed ends here, as does a value outside the enum.
    default:
        return Unknown;
    }
}

EMediaLoadState DeviceImpl::loadState()
{
    if (!FOpened)
        return NoMedia;
    return loadStateOf(query());
}

MediaType DeviceImpl::mediaType()
{
    if (!FOpened)
        return Unsupported;
    const MediaStatus status = query();
    if (!status.FQueried)
        return Unsupported;
    return mediaTypeOfProfile(status.FProfile);
}

int64_t DeviceImpl::freeSectors()
{
    if (!FOpened)
        return 0;
    const MediaStatus status = query();
    if (!status.FQueried) {
        LOG_ERROR(this) << "get_FreeSectorsOnMedia failed: the drive could not be asked";
        return 0;
    }
    // The division drops a partial sector: 5000 available bytes count as 2 sectors.
    return int64_t(status.FAvailableBytes / 2048);
}

ErrorCodes::EResult DeviceImpl::eject()
{
    if (!FOpened)
        return ErrorCodes::resUnhandledOSError;
    return FDrives->eject(FID);
}

ErrorCodes::EResult DeviceImpl::closeTray()
{
    if (!FOpened)
        return ErrorCodes::resUnhandledOSError;
    return FDrives->closeTray(FID);
}

ErrorCodes::EResult DeviceImpl::record(Image& image, RecordingEventHandler* handler)
{
    if (!FOpened)
        return ErrorCodes::resUnhandledOSError;
    LOG_DEBUG(this) << "Starting write: FSIR blocks " << image.getTotalBlocks() << " Media free blocks "
                    << freeSectors();
    const ErrorCodes::EResult result = FDrives->write(FID, image, handler);
    if (result != ErrorCodes::resOK) {
        LOG_ERROR(this) << "Write failed: " << result;
        // Callers see one code for every failed write; the code Drives returned is kept only in
        // the log line above.
        return ErrorCodes::resUnhandledOSError;
    }
    LOG_DEBUG(this) << "Write completed";
    return ErrorCodes::resOK;
}

void DeviceImpl::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FID", FID);
    dumper.member("FProductID", FProductID);
    dumper.member("FVendorID", FVendorID);
    dumper.member("FProductRevision", FProductRevision);
    dumper.member("FVolumeName", FVolumeName);
    dumper.member("FVolumePathNames", FVolumePathNames);
    dumper.member("FIsRecorder", FIsRecorder);
    dumper.member("FLastMS", FLastMS);
    dumper.member("FProfilesSupported", FProfilesSupported);
}
