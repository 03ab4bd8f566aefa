// Utils::copyStream: copies bytes from a readable to a writable stream.
#pragma once

#include "foundation/src/Utils/SequentialInStream.h"
#include "foundation/src/Utils/SequentialOutStream.h"

#include <cstdint>

namespace Utils {

/// Copies up to count bytes in pieces of at most 4096 while the destination is writable,
/// stopping after a read that gave fewer bytes than asked or a write that took fewer than
/// given. Answers the number of bytes the destination took, so that a copy that ran into a
/// full disk never looks complete.
uint32_t copyStream(SequentialOutStream& destination, SequentialInStream& source, uint32_t count);

} // namespace Utils
