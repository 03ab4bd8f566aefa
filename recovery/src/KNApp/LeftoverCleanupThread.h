// KNApp::LeftoverCleanupThread: deletes the work files that earlier runs left (a run killed,
// or ended on a busy disk before it could delete them) off the window's thread: thousands of
// them on a busy disk take seconds, which the first window must not wait for. It touches only
// folders that no running program holds, so it may run beside a scan of this one.
#pragma once

#include "foundation/src/Threads/Thread.h"

#include <atomic>
#include <string>
#include <vector>

namespace KNApp {

class LeftoverCleanupThread : public Threads::Thread {
public:
    /// The places WorkDirectories::leftoverPlaces names; nothing runs until start.
    explicit LeftoverCleanupThread(std::vector<std::string> places);
    /// Stops after the file being deleted and waits: the rest goes at the next start.
    ~LeftoverCleanupThread() override;

    int32_t execute() override;

private:
    const std::vector<std::string> FPlaces;
    std::atomic<bool> FStop { false };
};

} // namespace KNApp
