// FileSystems::longNamePart.
#include "filesystems/src/LongNamePart.h"

#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/UTFConversion.h"

// Collects the UTF-16 units up to the terminator and converts them in one go, so a surrogate pair
// inside the entry reaches the conversion whole.
std::string FileSystems::longNamePart(std::span<const uint8_t, 32> entry, bool* ended)
{
    if (ended)
        *ended = false;
    // Byte 0, bytes 11 to 13 and bytes 26 to 27 hold no name characters.
    static constexpr uint8_t Offsets[] = { 1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30 };
    std::u16string characters;
    for (uint8_t at : Offsets) {
        const char16_t c = char16_t(Utils::readLittleEndian16(&entry[at]));
        if (c == 0) {
            if (ended)
                *ended = true;
            break;
        }
        characters.push_back(c);
    }
    return Utils::toUTF8(characters);
}
