// DiscRec::ManagerImpl: the device list behind a DiscRec::Manager.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Log {
class ObjectDumper;
}

namespace DiscRec {

class Device;
class DeviceImpl;
class Drives;

class ManagerImpl {
public:
    explicit ManagerImpl(std::shared_ptr<Drives> drives);
    ~ManagerImpl();

    void rescanDevices();
    int getDeviceCount() const { return int(FDevices.size()); }
    Device& getDeviceAt(int index) const;
    Device* getDevice(const std::string& id) const;

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    // Shared with each DeviceImpl the scan makes. When null, rescanDevices logs an error and
    // leaves the list empty.
    std::shared_ptr<Drives> FDrives;
    // Owns the devices in scan order; a rescan destroys them all, so an index holds only until
    // then.
    std::vector<std::unique_ptr<DeviceImpl>> FDevices;
};

} // namespace DiscRec
