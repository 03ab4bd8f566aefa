// DiscRec::ERecordingState: the step a disc write is in.
#pragma once

#include <cstdint>
#include <ostream>

namespace DiscRec {

enum ERecordingState : int32_t {
    Validating = 0,
    Formatting = 1,
    Initializing = 2,
    Calibrating = 3,
    Writing = 4,
    Finalizing = 5,
    Completed = 6,
};

/// "Validating" ... "Completed"; "<Unknown>" for any other value.
const char* recordingStateName(ERecordingState state);

} // namespace DiscRec
