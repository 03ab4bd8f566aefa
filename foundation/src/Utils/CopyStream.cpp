/*
 * Relays bytes from one stream to another through a fixed stack buffer.
 */
#include "foundation/src/Utils/CopyStream.h"

#include <algorithm>

uint32_t Utils::copyStream(SequentialOutStream& destination, SequentialInStream& source, uint32_t count)
{
    uint8_t buffer[4096];
    uint32_t copied = 0;
    while (copied < count && destination.isWritable()) {
        const uint32_t asked = std::min<uint32_t>(count - copied, sizeof(buffer));
        const uint32_t got = source.read(buffer, asked);
        const uint32_t taken = got > 0 ? destination.write(buffer, got) : 0;
        // Capped at got, so a write that reports more than it was given cannot inflate the count.
        copied += std::min(taken, got);
        if (got < asked || taken < got)
            break;
    }
    return copied;
}
