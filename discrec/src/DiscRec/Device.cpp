/*
 * Passes calls on a recorder handle straight to the DeviceImpl that owns it, so the handle keeps
 * no state beyond that reference. Strings come back as references into the DeviceImpl and live
 * only as long as it does. Only the volume path lookup adds a check of its own.
 */
#include "discrec/src/DiscRec/Device.h"

#include "discrec/src/DiscRec/DeviceImpl.h"

#include <stdexcept>

using namespace DiscRec;

Device::Device(DeviceImpl& impl)
    : FImpl(impl)
{
}

const std::string& Device::getID() const { return FImpl.FID; }
const std::string& Device::getProductID() const { return FImpl.FProductID; }
const std::string& Device::getVendorID() const { return FImpl.FVendorID; }
const std::string& Device::getProductRevision() const { return FImpl.FProductRevision; }
const std::string& Device::getVolumeName() const { return FImpl.FVolumeName; }
unsigned Device::getVolumePathNameCount() const { return unsigned(FImpl.FVolumePathNames.size()); }

const std::string& Device::getVolumePathName(unsigned index) const
{
    // Valid indexes run from 0 to the count minus 1: with two paths, index 2 throws, and with
    // none, index 0 already does.
    if (index >= FImpl.FVolumePathNames.size())
        throw std::out_of_range("DiscRec::Device::getVolumePathName");
    return FImpl.FVolumePathNames[index];
}

bool Device::isRecorder() const { return FImpl.FIsRecorder; }
EMediaLoadState Device::loadState() { return FImpl.loadState(); }
MediaType Device::mediaType() { return FImpl.mediaType(); }
int64_t Device::freeSectors() { return FImpl.freeSectors(); }
ErrorCodes::EResult Device::eject() { return FImpl.eject(); }
ErrorCodes::EResult Device::closeTray() { return FImpl.closeTray(); }

ErrorCodes::EResult Device::record(Image& image, RecordingEventHandler* handler)
{
    return FImpl.record(image, handler);
}

void Device::dumpMembers(Log::ObjectDumper& dumper) const { FImpl.dumpMembers(dumper); }
