// KNApp::ScanThreadEvent: what the scan thread tells the GUI thread, through its bounded queue.
// Every event is keyed by the path of its file's work file; the kinds are told apart by FType.
#pragma once

#include <cstdint>

namespace KNApp {

enum EScanThreadEventType : int32_t {
    steFileRecoverableContent = 0,
    steFileRecoverableFileSystem = 1,
    steFileRecoveryCanceled = 2,
    steFileRecoveryCompleted = 3,
};

class ScanThreadEvent {
public:
    explicit ScanThreadEvent(int32_t type)
        : FType(type)
    {
    }
    virtual ~ScanThreadEvent() = default;
    ScanThreadEvent(const ScanThreadEvent&) = delete;
    ScanThreadEvent& operator=(const ScanThreadEvent&) = delete;

    int32_t FType;
};

} // namespace KNApp
