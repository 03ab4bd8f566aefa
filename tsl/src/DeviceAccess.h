// DeviceAccess: the one way the diagnostics program opens device nodes. An operation records
// its device's identity when the user chooses the device; every open checks the node against
// it. Reading is allowed on mounted volumes; writing is refused before anything is opened
// while the device, a volume on it or the disk under it is in use (mounted, swap, held by a
// mapping or array) or holds the running system, and the device is then claimed for this
// process alone. Nothing is ever unmounted. Handles are plain descriptors, closed through
// close(); the object closes what is still open when it goes.
#pragma once

#include "tsl/src/DeviceIdentity.h"

#include "foundation/src/ErrorCodes/EResult.h"

#include <memory>
#include <string>
#include <vector>

class DeviceAccess {
public:
    /// The platform's access to the machine's own devices.
    static std::unique_ptr<DeviceAccess> create();

    virtual ~DeviceAccess() = default;

    /// Records the identity of the device node at path; resInvalidParameter when the path
    /// names no device node, resNotReady when the system does not describe it. The node is
    /// not opened.
    virtual ErrorCodes::EResult identify(const std::string& path, DeviceIdentity& identity) const = 0;

    /// Why the device must not be written now: one text per finding (mount points, swap,
    /// holders, the running system's disk), none when nothing is in the way. mountPoints
    /// receives the mount points involved, each once.
    virtual std::vector<std::string> conflicts(
        const DeviceIdentity& identity, std::vector<std::string>& mountPoints) const = 0;

    /// What the user can do about a write refused for these findings of conflicts (unmount,
    /// swapoff, ...); empty when there is no advice.
    static std::string adviceFor(const std::vector<std::string>& findings, const std::vector<std::string>& mountPoints);

    /// The node of the whole disk the partition lies on; empty when the device is no
    /// partition or the system does not describe it.
    virtual std::string diskNodeOf(const DeviceIdentity& partition) const
    {
        (void)partition;
        return {};
    }

    /// The message of an open whose device has gone (unplugged, a loop device detached).
    static constexpr const char* RemovedMessage = "the device was removed";

    struct Outcome {
        ErrorCodes::EResult Result = ErrorCodes::resInternalError;
        int Handle = -1; // an open descriptor on resOK
        std::vector<std::string> MountPoints; // of a refused write
        std::string Message; // why it failed; empty on resOK
        std::string Advice; // what the user can do about it (unmount, swapoff); may be empty
    };

    /// Opens the node at path for reading, or for writing, after checking it against the
    /// identity recorded when the device was chosen. Failures: resLockFailed when a write is
    /// refused because the device is in use (before any open) or another holds it;
    /// resNotReady when the node is not that device any more (or was never identified), with
    /// the message "the device was removed" when no device stands behind it now; the open's
    /// own error otherwise.
    virtual Outcome open(const std::string& path, const DeviceIdentity& recorded, bool write) = 0;

    /// Closes a handle that open gave; other values are ignored.
    virtual void close(int handle) = 0;
};
