// DiscRec::RecordingState: one progress report of a disc write.
#pragma once

#include "discrec/src/DiscRec/ERecordingState.h"

#include <ostream>

namespace DiscRec {

struct RecordingState {
    ERecordingState state = Validating;
    /// The fraction of the image's sectors written, 0 to 1.
    float progress = 0;
};

/// "State " name " Progress " fraction.
std::ostream& operator<<(std::ostream& out, const RecordingState& report);

} // namespace DiscRec
