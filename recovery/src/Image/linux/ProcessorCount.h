// Image::Linux::processorCount: the processors the process may run on.
#pragma once

#include <cstdint>

namespace Image::Linux {

/// The CPUs in the process's affinity mask, however many the machine has; 0 when the mask
/// cannot be read.
uint32_t processorCount();

} // namespace Image::Linux
