// DiscRec::Manager: the recorders of the machine as the last rescan found them. Every user
// keeps a manager of its own, since a rescan replaces every device of that manager; the
// drives themselves are shared by all managers of the process, which take turns at them.
#pragma once

#include "discrec/src/DiscRec/Device.h"

#include <memory>
#include <string>

namespace Log {
class ObjectDumper;
}

namespace DiscRec {

class Drives;
class ManagerImpl;

class Manager {
public:
    /// Over the machine's optical drives; asks nothing of them before the first rescan.
    Manager();
    /// Over the given drives (tests, and files standing in for drives).
    explicit Manager(std::shared_ptr<Drives> drives);
    ~Manager();
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    /// Nothing to set up per thread here; logs and answers true.
    static bool initializeDiscRec();
    /// True when the drive library can be used in this process.
    static bool isRecordingSupported();

    /// Lists the drives again. Every device of the previous scan is deleted.
    void rescanDevices();
    int getDeviceCount() const;
    /// Throws std::out_of_range outside the list.
    Device& getDeviceAt(int index) const;
    /// The first device whose ID equals the text byte for byte; null (and a debug line) else.
    Device* getDevice(const std::string& id) const;

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    std::unique_ptr<ManagerImpl> FImpl;
};

} // namespace DiscRec
