// KNApp::ScanThreadEventFileRecoveryCanceled: the copy of a found file failed or was cancelled;
// its work file is gone.
#pragma once

#include "foundation/src/ErrorCodes/EResult.h"
#include "recovery/src/KNApp/ScanThreadEvent.h"

#include <string>

namespace KNApp {

class ScanThreadEventFileRecoveryCanceled : public ScanThreadEvent {
public:
    explicit ScanThreadEventFileRecoveryCanceled(
        std::string key, ErrorCodes::EResult result = ErrorCodes::resCancelled)
        : ScanThreadEvent(steFileRecoveryCanceled)
        , FKey(std::move(key))
        , FResult(result)
    {
    }

    std::string FKey;
    /// resCancelled for a stop; why the work file could not be written otherwise.
    ErrorCodes::EResult FResult;
    /// Why the source could not give the file (KN::RecoverableFile::getFailureReason); empty
    /// for a copy that was cancelled or failed at its work file.
    std::string FReason;
};

} // namespace KNApp
