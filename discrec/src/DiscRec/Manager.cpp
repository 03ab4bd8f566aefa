#include "discrec/src/DiscRec/Manager.h"

#include "discrec/src/DiscRec/Drives.h"
#include "discrec/src/DiscRec/ManagerImpl.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"

using namespace DiscRec;

Manager::Manager()
    : Manager(machineDrives())
{
}

Manager::Manager(std::shared_ptr<Drives> drives)
    : FImpl(std::make_unique<ManagerImpl>(std::move(drives)))
{
}

Manager::~Manager() = default;

bool Manager::initializeDiscRec()
{
    LOG_DEBUG_GLOBAL() << "initializeDiscRec succeeded";
    return true;
}

bool Manager::isRecordingSupported()
{
    const bool supported = recordingSupported();
    LOG_DEBUG_GLOBAL() << (supported ? "isRecordingSupported returning true"
                                     : "isRecordingSupported returning false");
    return supported;
}

void Manager::rescanDevices() { FImpl->rescanDevices(); }

int Manager::getDeviceCount() const { return FImpl->getDeviceCount(); }

Device& Manager::getDeviceAt(int index) const { return FImpl->getDeviceAt(index); }

Device* Manager::getDevice(const std::string& id) const { return FImpl->getDevice(id); }

void Manager::dumpMembers(Log::ObjectDumper& dumper) const { FImpl->dumpMembers(dumper); }
