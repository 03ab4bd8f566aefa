/*
 * Turns one recorder, looked up by its id at the manager on each call, into named texts. A refresh
 * reads ids, volume and media state from the device found and swaps in the finished set.
 */
#include "gui/src/RecorderInfo.h"

#include "discrec/src/DiscRec/Device.h"
#include "discrec/src/DiscRec/Manager.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"

RecorderInfo::RecorderInfo(DiscRec::Manager* manager, std::string id)
    : FManager(manager)
    , FID(std::move(id))
{
}

DiscRec::Device* RecorderInfo::getDevice() const { return FManager ? FManager->getDevice(FID) : nullptr; }

void RecorderInfo::refresh()
{
    DiscRec::Device* device = getDevice();
    if (!device) {
        LOG_ERROR(this) << "no device for id " << FID;
        return;
    }
    // Filled apart and moved in at the end, so that mount points gone since the last refresh do
    // not linger in the set.
    Translation::VariableSet variables;
    variables.set("ID", device->getID());
    variables.set("ProductID", device->getProductID());
    variables.set("VendorID", device->getVendorID());
    variables.set("ProductRevision", device->getProductRevision());
    variables.set("VolumeName", device->getVolumeName());
    // Two volumes at D: and E: give MountPoint0 and MountPoint1, and MountPoints as "D: E:"; with
    // no volume the joined text is empty.
    std::string mountPoints;
    for (unsigned i = 0; i < device->getVolumePathNameCount(); ++i) {
        const std::string& name = device->getVolumePathName(i);
        variables.set("MountPoint" + std::to_string(i), name);
        if (!mountPoints.empty())
            mountPoints += ' ';
        mountPoints += name;
    }
    variables.set("MountPoints", mountPoints);
    variables.set("MediaLoadState", DiscRec::loadStateName(device->loadState()));
    variables.set("MediaType", DiscRec::mediaTypeName(device->mediaType()));
    FVariables = std::move(variables);
}

void RecorderInfo::dumpMembers(Log::ObjectDumper& dumper) const { dumper.member("FID", FID); }
