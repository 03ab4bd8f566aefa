// DiscRec::Linux::LibburnBroker: the one gate of the process to the drive library (libburn),
// whose state is process-wide: every manager, burn controller and burn thread reaches the
// drives through it. It takes a drive for one query and gives it back at once, one caller at
// a time, and answers for a drive that a write holds with what it last knew of that drive,
// without touching it.
#pragma once

#include "discrec/src/DiscRec/Drives.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace burn {
struct burn_drive;
struct burn_drive_info;
}

namespace DiscRec::Linux {

class LibburnBroker {
public:
    static LibburnBroker& instance();

    /// False when the library could not be started.
    bool available() const { return FAvailable; }

    /// Grabs the drive (closing its tray first when `load`), runs the function under the lock,
    /// and releases the drive again (ejecting when `eject`). False when it could not be grabbed.
    bool withDrive(const std::string& address, bool load, bool eject,
        const std::function<void(burn::burn_drive_info&)>& use);

    /// Marks the drive as held by a write; false when another write holds it.
    bool beginWrite(const std::string& address, const MediaStatus& last);
    void endWrite(const std::string& address);
    /// True, with the drive's last status, while a write holds it.
    bool heldByWrite(const std::string& address, MediaStatus& last);
    /// What the last scan that opened the drive read of it (for scans while a write holds it).
    void rememberIdentity(const DriveIdentity& identity);
    bool lastIdentity(const std::string& address, DriveIdentity& identity);

    /// Takes a drive for a write: grabbed until releaseForWrite. Null when that fails.
    burn::burn_drive* grabForWrite(const std::string& address, void*& infos);
    void releaseForWrite(void* infos);

    /// Runs the function under the library lock.
    void locked(const std::function<void()>& use);

    /// Moves the library's queued messages into the log.
    void logMessages();

private:
    LibburnBroker();

    std::recursive_mutex FLock;
    bool FAvailable = false;
    std::map<std::string, MediaStatus> FWriting; // by address
    std::map<std::string, DriveIdentity> FIdentities; // by address
};

} // namespace DiscRec::Linux
