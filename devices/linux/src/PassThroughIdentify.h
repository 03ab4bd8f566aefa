// Devices::Linux::passThroughIdentify: the identity source that asks the drive itself through
// the pass-through layer, for ATA drives whose kernel driver keeps no IDENTIFY data (drives
// behind USB-SATA bridges).
#pragma once

#include "devices/linux/src/PhysicalDeviceImpl.h"

namespace Devices::Linux {

IdentifySource passThroughIdentify();

} // namespace Devices::Linux
