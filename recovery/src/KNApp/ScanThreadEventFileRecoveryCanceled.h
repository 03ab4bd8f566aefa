// KNApp::ScanThreadEventFileRecoveryCanceled: the copy of a found file failed or was cancelled;
// its work file is gone.
#pragma once

#include "recovery/src/KNApp/ScanThreadEvent.h"

#include <string>

namespace KNApp {

class ScanThreadEventFileRecoveryCanceled : public ScanThreadEvent {
public:
    explicit ScanThreadEventFileRecoveryCanceled(std::string key)
        : ScanThreadEvent(steFileRecoveryCanceled)
        , FKey(std::move(key))
    {
    }

    std::string FKey;
};

} // namespace KNApp
