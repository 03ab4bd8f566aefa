// KNApp::SaveThreadEventFileSaveCompleted: the file is at its target and its work file is gone.
#pragma once

#include "recovery/src/KNApp/SaveThreadEvent.h"

namespace KNApp {

class SaveThreadEventFileSaveCompleted : public SaveThreadEvent {
public:
    SaveThreadEventFileSaveCompleted(std::string key, std::string target)
        : SaveThreadEvent(steFileSaveCompleted, std::move(key), std::move(target))
    {
    }
};

} // namespace KNApp
