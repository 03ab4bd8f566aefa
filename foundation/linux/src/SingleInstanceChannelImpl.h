// Utils::Linux::SingleInstanceChannelImpl: the single-instance marker is a lock file that the
// first instance holds with flock (the kernel lets go when the process ends, however it
// ends); the signal is a FIFO that every instance opens for reading before it tries the
// lock, so a signal written by a later instance waits in the pipe until the first polls.
// Both live in a folder that only the user may enter.
#pragma once

#include "foundation/src/Utils/SingleInstanceChannel.h"

#include <cstdint>
#include <string>

namespace Log {
class ObjectDumper;
}

namespace Utils::Linux {

/// The folder for the marker and the signal: runtimeDir ($XDG_RUNTIME_DIR) when it is an
/// absolute path to a folder (not a link) of this user that nobody else may enter; else
/// <fallbackParent>/kn5-<uid>, created with mode 0700 and used only when it is a folder,
/// not a link, of this user with mode 0700. Empty when neither will do.
std::string instanceFolder(const char* runtimeDir, const std::string& fallbackParent);

class SingleInstanceChannelImpl : public SingleInstanceChannel {
public:
    /// An empty folder gives neither marker nor signal.
    SingleInstanceChannelImpl(
        const std::string& folder, const std::string& markerName, const std::string& signalName);
    ~SingleInstanceChannelImpl() override;

    SingleInstanceChannelImpl(const SingleInstanceChannelImpl&) = delete;
    SingleInstanceChannelImpl& operator=(const SingleInstanceChannelImpl&) = delete;

    bool isFirstInstance() const override { return FFirstInstance; }
    bool takeSignals() override;
    void signal() override;

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    void openSignal(int folder);
    void takeMarker(int folder);

    std::string FFolder;
    std::string FMarkerName;
    std::string FSignalName;
    int FMarker = -1;
    // The FIFO's read end, non-blocking; -1 when the signal could not be set up.
    int FSignal = -1;
    bool FFirstInstance = true;
};

} // namespace Utils::Linux
