// KN::WriterHelper: one more thread copying for a KN::WriterThread, from the same request
// queue and into the same finished queue. It stops when its owner is asked to stop.
#pragma once

#include "foundation/src/Threads/Thread.h"

#include <cstdint>

namespace KN {

class WriterThread;

class WriterHelper : public Threads::Thread {
public:
    /// Starts the thread at once; slot tells the owner which copy position is this thread's.
    WriterHelper(WriterThread& owner, uint32_t slot);
    /// Joins the thread; the owner has been asked to stop before.
    ~WriterHelper() override;

    int32_t execute() override;

private:
    WriterThread& FOwner;
    uint32_t FSlot = 0;
};

} // namespace KN
