// DiscRec::Manager: the disc-recording layer's handle on the machine's disc recorders. This
// build records no discs: it lists no recorders and says so.
#pragma once

#include <string>
#include <utility>

namespace DiscRec {

/// One drive of the manager's list.
class Device {
public:
    Device(std::string id, bool recorder)
        : FID(std::move(id))
        , FRecorder(recorder)
    {
    }
    /// The drive's unique id.
    const std::string& getID() const { return FID; }
    /// True when the drive can write discs.
    bool isRecorder() const { return FRecorder; }

private:
    std::string FID;
    bool FRecorder = false;
};

class Manager {
public:
    Manager();
    ~Manager();
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    /// Whether the machine can record discs at all.
    static bool isRecordingSupported();
    /// Lists the drives again.
    void rescanDevices();
    int getDeviceCount() const;
    /// An index outside the list throws std::out_of_range.
    const Device& getDeviceAt(int index) const;
};

} // namespace DiscRec
