// Devices::Linux::SystemRoots: where the device listing reads the system's state. The
// defaults are the system's own; tests point them at hand-made trees.
#pragma once

#include <string>

namespace Devices::Linux {

struct SystemRoots {
    std::string Sysfs = "/sys";
    std::string Dev = "/dev";
    std::string MountInfo = "/proc/self/mountinfo";
    std::string Swaps = "/proc/swaps";
};

} // namespace Devices::Linux
