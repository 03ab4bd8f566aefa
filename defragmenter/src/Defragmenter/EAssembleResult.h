// ContentRecognition::EAssembleResult: what a reassembly analyzer made of its file.
#pragma once

#include <cstdint>

namespace ContentRecognition {

enum EAssembleResult : int32_t {
    /// The layout is complete; the file is delivered at once.
    arExact = 0,
    /// Some gap positions are still open; allocation information or resolution completes it.
    arInexact = 1,
    /// No file.
    arFailed = 2,
};

} // namespace ContentRecognition
