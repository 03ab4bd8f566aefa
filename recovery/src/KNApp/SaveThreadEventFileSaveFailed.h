// KNApp::SaveThreadEventFileSaveFailed: the file could not be saved; its work file is still in
// place, so it can be queued again.
#pragma once

#include "foundation/src/ErrorCodes/EResult.h"
#include "recovery/src/KNApp/SaveThreadEvent.h"

namespace KNApp {

class SaveThreadEventFileSaveFailed : public SaveThreadEvent {
public:
    SaveThreadEventFileSaveFailed(std::string key, std::string target, ErrorCodes::EResult result)
        : SaveThreadEvent(steFileSaveFailed, std::move(key), std::move(target))
        , FResult(result)
    {
    }

    ErrorCodes::EResult FResult;
};

} // namespace KNApp
