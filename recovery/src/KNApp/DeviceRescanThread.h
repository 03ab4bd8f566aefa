// KNApp::DeviceRescanThread: runs one device rescan (Devices::DeviceRescan) off the GUI thread,
// where a drive that is slow to answer would freeze the windows. Before the rescan it checks
// the image files it is to add, which may lie on such a drive too. The rescan touches neither
// engine nor controller, so an owner that cannot wait for it (the program ends while a drive
// does not answer) abandons the thread, which then deletes itself when the rescan returns. What
// it still reads then is the process's own (the log, the names its lines carry, static tables):
// a program that abandoned one ends through endProcess, which never frees those under it.
#pragma once

#include "foundation/src/ErrorCodes/EResult.h"
#include "foundation/src/Threads/Thread.h"

#include <memory>
#include <mutex>
#include <string>

namespace Devices {
class DeviceRescan;
}

namespace KNApp {

class DeviceRescanThread : public Threads::Thread {
public:
    /// Nothing runs until start.
    explicit DeviceRescanThread(std::unique_ptr<Devices::DeviceRescan> rescan);
    /// Waits for the rescan.
    ~DeviceRescanThread() override;

    int32_t execute() override;

    /// The rescan has returned (the thread may still be ending).
    bool isDone() const;
    /// After the thread ended (wait): the rescan, run; null afterwards.
    std::unique_ptr<Devices::DeviceRescan> takeRescan();

    /// For an owner that cannot wait: true when the thread now owns itself and the owner has
    /// let go of it; false, with the thread still the owner's, when the rescan has returned.
    static bool abandon(std::unique_ptr<DeviceRescanThread>& thread);

    /// Ends the process with the exit code: by exit, or, while an abandoned rescan has not
    /// returned, at once (the standard streams flushed first), so that the static objects the
    /// rescan may still read are never destroyed under it.
    [[noreturn]] static void endProcess(int code);

    /// What an image file must be to be added: resOK for a regular file or a block device,
    /// resNotFound when it cannot be examined, resAccessDenied for a regular file this user
    /// may not read, resInvalidParameter for anything else (a FIFO would block the scan, a
    /// folder or character device has no blocks).
    static ErrorCodes::EResult checkImageFile(const std::string& path);

private:
    std::unique_ptr<Devices::DeviceRescan> FRescan;
    mutable std::mutex FLock;
    bool FDone = false; // guarded by FLock
    bool FAbandoned = false; // guarded by FLock
    bool FDeletingItself = false; // the thread's own
};

} // namespace KNApp
