// BurnUI: what the burn controller reports to the burn window. The controller calls it on the
// thread that calls the controller (the GUI thread).
#pragma once

#include "discrec/src/BurnController.h"

#include <cstdint>

class BurnUI {
public:
    virtual ~BurnUI() = default;
    /// After every actual change of the controller's state.
    virtual void stateChanged(BurnController::EState state) = 0;
    /// While writing, for every progress report: percent of the current disc, truncated.
    virtual void writeProgress(int32_t percent) = 0;
    /// No pending file fits on the blank disc in the recorder; the size in bytes of the
    /// smallest pending file.
    virtual void mediaTooSmall(uint64_t minimumSize) = 0;
};
