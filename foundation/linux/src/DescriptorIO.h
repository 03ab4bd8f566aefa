// Utils::Linux: positioned whole-request reads and writes on a descriptor and its size,
// shared by the block readers and writers. Results are errno values (0 for success).
#pragma once

#include "foundation/src/ErrorCodes/EResult.h"

#include <cstdint>

namespace Utils::Linux {

/// pread until bytes are read, the source ends or an error other than EINTR; done counts
/// what was read. Answers 0 or the errno.
int readFully(int handle, uint64_t offset, uint64_t bytes, void* buffer, uint64_t& done);

/// pwrite likewise; a target that takes nothing ends the loop with done short.
int writeFully(int handle, uint64_t offset, uint64_t bytes, const void* buffer, uint64_t& done);

/// The byte size of a regular file or block device. Answers 0 or the errno.
int sizeOf(int handle, uint64_t& bytes);

/// The result code of an errno value, through the Windows-code mapping.
ErrorCodes::EResult resultOfErrno(int error);

/// The result of a read of the descriptor's source up to byte `end` that failed with the errno
/// (0 for a read that came back short): resNotReady where the source went away rather than a
/// sector failed (the device or its medium is gone, the server behind a file stopped answering,
/// the source now ends before `end`), else the errno's own result (resIncompleteIO for a short
/// read of a source that kept its size).
ErrorCodes::EResult resultOfRead(int handle, int error, uint64_t end);

/// Closes the descriptor, ignoring EINTR (it is gone either way).
void closeHandle(int handle);

} // namespace Utils::Linux
