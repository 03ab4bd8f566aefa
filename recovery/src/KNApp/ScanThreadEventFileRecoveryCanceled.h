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
    /// Why the source could not give the file (KN::RecoverableFile::getFailureReason); empty
    /// for a copy that was cancelled or failed at its work file.
    std::string FReason;
};

} // namespace KNApp
