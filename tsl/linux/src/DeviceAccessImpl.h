// Linux::DeviceAccessImpl: DeviceAccess over the nodes below /dev, sysfs, the mount table
// and the swap table of the roots given (the system's own by default). Reads open
// O_RDONLY|O_DIRECT; writes O_RDWR|O_EXCL|O_DIRECT after the device was found free (the writer
// flushes each write itself).
// An exclusive claim on a disk keeps every other exclusive claim on its partitions out, ours
// included, so a volume of a disk this object holds for writing is opened without O_EXCL
// (the disk's claim already keeps mounts and other writers off it), and a disk is refused
// while this object holds one of its volumes for writing. Thread-safe.
#pragma once

#include "tsl/src/DeviceAccess.h"

#include "devices/linux/src/SystemRoots.h"

#include <map>
#include <mutex>

namespace Linux {

class DeviceAccessImpl : public DeviceAccess {
public:
    explicit DeviceAccessImpl(Devices::Linux::SystemRoots roots = {});
    ~DeviceAccessImpl() override;
    DeviceAccessImpl(const DeviceAccessImpl&) = delete;
    DeviceAccessImpl& operator=(const DeviceAccessImpl&) = delete;

    ErrorCodes::EResult identify(const std::string& path, DeviceIdentity& identity) const override;
    /// The identity of a device number ("major:minor") as identify records it.
    ErrorCodes::EResult identifyNumber(const std::string& deviceNumber, DeviceIdentity& identity) const;
    std::vector<std::string> conflicts(
        const DeviceIdentity& identity, std::vector<std::string>& mountPoints) const override;
    std::string diskNodeOf(const DeviceIdentity& partition) const override;
    Outcome open(const std::string& path, const DeviceIdentity& recorded, bool write) override;
    void close(int handle) override;

    /// The result an open that failed with the errno gets: EBUSY is resLockFailed (someone
    /// else holds the device), EROFS resReadOnly, ELOOP (a link where a node was expected)
    /// resNotReady; every other errno goes through the Windows code, as a failed open of a
    /// device reports it.
    static ErrorCodes::EResult resultOfOpenError(int error);

private:
    struct Claim {
        std::string DeviceNumber;
        std::string DiskNumber; // the whole disk's, the device's own for a disk
        bool Write = false;
        bool Exclusive = false;
    };

    bool validPath(const std::string& path) const;
    /// Whether an exclusive claim of ours already covers the device: the device itself or
    /// its whole disk.
    bool claimedByUs(const std::string& deviceNumber, const std::string& diskNumber) const;
    std::string diskNumberOf(const std::string& deviceNumber) const;
    /// Why the open node does not match the identity; empty when it does.
    std::string mismatchOf(int handle, const DeviceIdentity& recorded, DeviceIdentity& found) const;
    /// detail goes into the log only.
    Outcome refuse(ErrorCodes::EResult result, const std::string& path, std::string message,
        const std::string& detail = {}) const;

    Devices::Linux::SystemRoots FRoots;
    mutable std::mutex FMutex; // guards FClaims
    std::map<int, Claim> FClaims; // by handle: every handle this object gave out
};

} // namespace Linux
