// KNApp::SaveThreadEvent: what the save thread tells the GUI thread about one file, through its
// bounded queue: keyed by the work file's path as queued (the scan result item's key), with the
// target path as queued. The kinds are told apart by FType; a progress event comes only for a
// large file that is copied.
#pragma once

#include <cstdint>
#include <string>

namespace KNApp {

enum ESaveThreadEventType : int32_t {
    steFileSaveStarted = 0,
    steFileSaveProgress = 1,
    steFileSaveFailed = 2,
    steFileSaveCompleted = 3,
};

class SaveThreadEvent {
public:
    SaveThreadEvent(int32_t type, std::string key, std::string target)
        : FType(type)
        , FKey(std::move(key))
        , FTarget(std::move(target))
    {
    }
    virtual ~SaveThreadEvent() = default;
    SaveThreadEvent(const SaveThreadEvent&) = delete;
    SaveThreadEvent& operator=(const SaveThreadEvent&) = delete;

    int32_t FType;
    std::string FKey;
    std::string FTarget;
};

} // namespace KNApp
