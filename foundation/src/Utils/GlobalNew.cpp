// Global new and delete in every form, on Utils::DebugHeap. Linked only into the programs
// that want the allocation layer (target foundation_debugheap).
#include "foundation/src/Utils/DebugHeap.h"

#include <cstddef>
#include <new>

using Utils::DebugHeap;

// Callers of this form may use the result without a null check, so it goes to allocate, while the
// nothrow forms go to tryAllocate, whose callers must test for null.
void* operator new(std::size_t size) { return DebugHeap::allocate(size); }

void* operator new[](std::size_t size) { return DebugHeap::allocate(size); }

// A failure has to come back as a null pointer here: an exception leaving a noexcept function
// would end the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return DebugHeap::tryAllocate(size); }

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return DebugHeap::tryAllocate(size);
}

// Chosen by the language for types aligned more strictly than plain new guarantees: a type
// declared alignas(64) arrives with alignment 64. The alignment is a scoped enumeration, hence the
// explicit cast.
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return DebugHeap::allocate(size, static_cast<std::size_t>(alignment));
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return DebugHeap::allocate(size, static_cast<std::size_t>(alignment));
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return DebugHeap::tryAllocate(size, static_cast<std::size_t>(alignment));
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return DebugHeap::tryAllocate(size, static_cast<std::size_t>(alignment));
}

// Each delete form hands over the address alone, so single, array and aligned blocks share one
// release path. The forms must be replaced together with new, as a block from this heap may not
// reach the library's own delete.
void operator delete(void* data) noexcept { DebugHeap::releaseOrDie(data); }

void operator delete[](void* data) noexcept { DebugHeap::releaseOrDie(data); }

void operator delete(void* data, std::size_t) noexcept { DebugHeap::releaseOrDie(data); }

void operator delete[](void* data, std::size_t) noexcept { DebugHeap::releaseOrDie(data); }

// The nothrow forms run when a constructor throws inside a new (std::nothrow) expression.
void operator delete(void* data, const std::nothrow_t&) noexcept { DebugHeap::releaseOrDie(data); }

void operator delete[](void* data, const std::nothrow_t&) noexcept { DebugHeap::releaseOrDie(data); }

void operator delete(void* data, std::align_val_t) noexcept { DebugHeap::releaseOrDie(data); }

void operator delete[](void* data, std::align_val_t) noexcept { DebugHeap::releaseOrDie(data); }

void operator delete(void* data, std::size_t, std::align_val_t) noexcept { DebugHeap::releaseOrDie(data); }

void operator delete[](void* data, std::size_t, std::align_val_t) noexcept { DebugHeap::releaseOrDie(data); }

void operator delete(void* data, std::align_val_t, const std::nothrow_t&) noexcept
{
    DebugHeap::releaseOrDie(data);
}

void operator delete[](void* data, std::align_val_t, const std::nothrow_t&) noexcept
{
    DebugHeap::releaseOrDie(data);
}
