// KNApp::SaveThreadEventFileSaveStarted: the save thread has begun the file.
#pragma once

#include "recovery/src/KNApp/SaveThreadEvent.h"

namespace KNApp {

class SaveThreadEventFileSaveStarted : public SaveThreadEvent {
public:
    SaveThreadEventFileSaveStarted(std::string key, std::string target)
        : SaveThreadEvent(steFileSaveStarted, std::move(key), std::move(target))
    {
    }
};

} // namespace KNApp
