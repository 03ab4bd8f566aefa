// ContentRecognition::EAssembleResult: what one reassembly attempt yields.
#pragma once

#include <cstdint>

namespace ContentRecognition {

enum EAssembleResult : uint32_t {
    arExact = 0, // the layout is complete
    arInexact = 1, // some gap positions are still open
    arFailed = 2, // no file
};

} // namespace ContentRecognition
