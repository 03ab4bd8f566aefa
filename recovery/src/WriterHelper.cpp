/*
 * Lends the owner one more thread: it runs the owner's work loop for its slot, and destruction
 * waits for that loop to end.
 */
#include "recovery/src/WriterHelper.h"

#include "recovery/src/WriterThread.h"

#include <string>

namespace KN {

WriterHelper::WriterHelper(WriterThread& owner, uint32_t slot)
    : FOwner(owner)
    , FSlot(slot)
{
    setName("WriterThread" + std::to_string(slot));
    start();
}

WriterHelper::~WriterHelper() { wait(); }

int32_t WriterHelper::execute()
{
    FOwner.work(FSlot);
    return 0;
}

} // namespace KN
