// KNApp::SaveThreadEventFileSaveProgress: part of a large file is copied; sent between its
// started and its completed or failed event.
#pragma once

#include "recovery/src/KNApp/SaveThreadEvent.h"

#include <cstdint>

namespace KNApp {

class SaveThreadEventFileSaveProgress : public SaveThreadEvent {
public:
    SaveThreadEventFileSaveProgress(std::string key, std::string target, uint64_t done, uint64_t total)
        : SaveThreadEvent(steFileSaveProgress, std::move(key), std::move(target))
        , FDone(done)
        , FTotal(total)
    {
    }

    uint64_t FDone;
    uint64_t FTotal;
};

} // namespace KNApp
