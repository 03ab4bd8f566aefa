/*
 * Builds the stream's convenience operations from the position, size and seek that a derived class
 * supplies, turning InvalidPosition into false or 0.
 */
#include "foundation/src/Utils/RandomAccessStream.h"

using namespace Utils;

bool RandomAccessStream::hasMore()
{
    const uint64_t current = position();
    if (current == InvalidPosition)
        return false;
    const uint64_t total = size();
    return total != InvalidPosition && current < total;
}

uint32_t RandomAccessStream::skip(uint32_t count)
{
    const uint64_t before = position();
    if (before == InvalidPosition)
        return 0;
    const uint64_t after = seek(int64_t(count), soCurrent);
    if (after == InvalidPosition)
        return 0;
    // The distance is measured, so a seek that stops short reports less than count.
    return uint32_t(after - before);
}

bool RandomAccessStream::rewind() { return seek(0, soBegin) == 0; }
