// FileSystems::ELayoutAnalyzerState: where a layout analysis stands.
#pragma once

#include <cstdint>

namespace FileSystems {

enum ELayoutAnalyzerState : int32_t {
    lasIdle = 0, // after construction and reset; start is allowed
    lasRunning = 1, // started, blocks remain to be examined
    lasFinished = 2, // records complete; only reset leads back to idle
};

} // namespace FileSystems
