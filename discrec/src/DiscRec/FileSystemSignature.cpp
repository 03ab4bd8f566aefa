/*
 * Tells whether a medium already holds a file system by looking for known marks in two sectors.
 */
#include "discrec/src/DiscRec/FileSystemSignature.h"

#include <cstring>

bool DiscRec::holdsFileSystem(std::span<const uint8_t> sector16, std::span<const uint8_t> sector256)
{
    if (sector16.size() >= 6
        && (std::memcmp(sector16.data() + 1, "CD001", 5) == 0
            || std::memcmp(sector16.data() + 1, "BEA01", 5) == 0))
        return true;
    if (sector256.size() >= 16 && sector256[0] == 2 && sector256[1] == 0) {
        uint8_t sum = 0;
        for (size_t index = 0; index < 16; ++index) {
            // Byte 4 stores the checksum itself, so it stays out of the sum, which wraps at 256.
            if (index != 4)
                sum = uint8_t(sum + sector256[index]);
        }
        return sum == sector256[4];
    }
    return false;
}
