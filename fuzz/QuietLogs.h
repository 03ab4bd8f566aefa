// Log lines are built at every level, so that their texts and object dumps of data read from
// the input are exercised too, and then dropped.
#pragma once

#include "foundation/src/Log/Level.h"
#include "foundation/src/Log/RootDispatcher.h"

namespace Fuzz {

inline void quietLogs()
{
    static const bool done = [] {
        Log::setRootDispatcher({});
        Log::minimumLevel = 0;
        return true;
    }();
    (void)done;
}

} // namespace Fuzz
