// Utils::returnFreedMemory: the allocator keeps memory that was freed for later allocations,
// also in the arenas of threads that have little left to do; after a large piece of work is
// dropped it goes back to the system.
#pragma once

namespace Utils {

/// Hands the free memory of every allocator arena back to the system. Costs a walk of the
/// free lists: for the end of a large piece of work, not for a loop.
void returnFreedMemory();

} // namespace Utils
