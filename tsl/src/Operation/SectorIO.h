// The platform side of the operations' device I/O: whole transfers on a descriptor from the
// guarded open, the data flush after a write and the system clock in microseconds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace TSL::SectorIO {

/// A transfer the device ended before it was whole.
constexpr uint32_t ShortTransfer = 0xFFFFFFFFu;

/// 0, the Windows-style code of the failure, or ShortTransfer. Interrupted and partial
/// transfers are continued.
uint32_t read(int handle, uint64_t offset, void* buffer, size_t bytes);
uint32_t write(int handle, uint64_t offset, const void* buffer, size_t bytes);
/// The written data on the medium: 0 or the code of the failure.
uint32_t flush(int handle);

/// Microseconds since 1970-01-01 UTC.
uint64_t nowMicroseconds();

/// Sleeps the operation's settling pauses.
void pause(uint32_t milliseconds);

} // namespace TSL::SectorIO
