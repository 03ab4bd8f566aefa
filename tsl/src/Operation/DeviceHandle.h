// TSL::DeviceHandle: one device's open node for a whole run of the queue: opened once, for
// writing when any queued operation on it writes (the flag only widens), closed when the last
// operation that needs it is done.
#pragma once

#include <cstdint>

namespace TSL {

struct DeviceHandle {
    bool FWrite = false;
    int32_t FReferenceCount = 0;
    int FHandle = -1; // -1 while not open
};

} // namespace TSL
