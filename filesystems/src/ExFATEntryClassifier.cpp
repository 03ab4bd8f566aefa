// FileSystems::ExFATEntryClassifier.
#include "filesystems/src/ExFATEntryClassifier.h"

#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/Time.h"
#include "foundation/src/Utils/UTFConversion.h"

#include <algorithm>
#include <string>

using namespace FileSystems;

namespace {

// Sorts a 32-byte directory entry by its type byte and the fields that type needs; an entry that
// no branch accepts is invalid. The two public tests share one private function and differ in its
// strict flag. Its File branch checks three time stamps through isValidTimeStamp, which leaves the
// calendar itself to Utils::Time. No state passes from one entry to the next, so entries can be
// tested in any order.
bool zero(std::span<const uint8_t, 32> entry, size_t from, size_t to)
{
    return std::all_of(&entry[from], &entry[to], [](uint8_t byte) { return byte == 0; });
}

std::u16string characters(std::span<const uint8_t, 32> entry, size_t from, size_t count)
{
    std::u16string text;
    for (size_t i = 0; i < count; ++i)
        text.push_back(char16_t(Utils::readLittleEndian16(&entry[from + i * 2])));
    return text;
}

// Bit 7 of the type is the in-use flag, so 0x85 and 0x05 are both a File entry, the second a
// deleted one.
bool isType(uint8_t type, uint8_t inUse) { return type == inUse || type == (inUse & 0x7F); }

} // namespace

bool ExFATEntryClassifier::isValidTimeStamp(uint32_t stamp, uint8_t tenMilliseconds, uint8_t utcOffset)
{
    // The stamp counts in steps of two seconds; 0 to 199 units of 10 ms fill one step.
    if (tenMilliseconds >= 200)
        return false;
    // Offsets from +13:15 to +15:45 and from -16:00 to -12:15 do not exist.
    if (utcOffset != 0 && (!(utcOffset & 0x80) || (utcOffset >= 0xB5 && utcOffset <= 0xCF)))
        return false;
    // A stored 29 means 58 seconds; 30 and 31 give 60 and 62, which the range test below refuses.
    const uint32_t seconds = (stamp & 0x1F) * 2;
    const uint32_t minutes = stamp >> 5 & 0x3F;
    const uint32_t hours = stamp >> 11 & 0x1F;
    const uint32_t day = stamp >> 16 & 0x1F;
    const uint32_t month = stamp >> 21 & 0x0F;
    const uint32_t year = 1980 + (stamp >> 25);
    if (month > 12 || day > 31 || hours >= 24 || minutes >= 60 || seconds >= 60)
        return false;
    Utils::TimeComponents components;
    components.year = int32_t(year);
    components.month = int32_t(month) - 1;
    components.day = int32_t(day);
    components.hour = int32_t(hours);
    components.minute = int32_t(minutes);
    components.second = int32_t(seconds);
    Utils::Time time;
    // A day or month of 0 and dates such as 30 February pass the range test above, so the
    // conversion's result decides on them.
    return time.fromUTCComponents(components);
}

ExFATEntryClassifier::ECategory ExFATEntryClassifier::classify(std::span<const uint8_t, 32> entry) const
{
    return classify(entry, true);
}

ExFATEntryClassifier::ECategory ExFATEntryClassifier::classifyStructure(std::span<const uint8_t, 32> entry) const
{
    return classify(entry, false);
}

ExFATEntryClassifier::ECategory ExFATEntryClassifier::classify(std::span<const uint8_t, 32> entry, bool strict) const
{
    if (zero(entry, 0, 32))
        return ecEmpty;
    const uint8_t type = entry[0];
    // These offsets hold a cluster and a length only in some entry types, so both values are used
    // only after the type has matched.
    const uint32_t firstCluster = Utils::readLittleEndian32(&entry[20]);
    const uint64_t dataLength = Utils::readLittleEndian64(&entry[24]);

    // The count is tested before the characters are read: 11 of them from byte 2 end at byte 24,
    // where the zero tail must begin.
    if (isType(type, 0x83) && entry[1] <= 11 && zero(entry, 24, 32) && Utils::isValidUTF16(characters(entry, 2, entry[1])))
        return ecVolumeLabel;
    if (isType(type, 0xA0))
        return ecVolumeGUID;
    if (isType(type, 0x82) && firstCluster >= 2 && zero(entry, 1, 4) && zero(entry, 8, 20) && dataLength != 0
        && clusterInRange(firstCluster))
        return ecUpCaseTable;
    // The bitmap needs one bit per cluster, so 8000 clusters take at least 1000 bytes. Byte 1
    // holds flags and is left out of the zero test.
    if (isType(type, 0x81) && firstCluster >= 2 && zero(entry, 2, 20) && dataLength != 0 && clusterInRange(firstCluster)
        && (FClusterCount == 0 || dataLength >= FClusterCount / 8))
        return ecAllocationBitmap;
    if (isType(type, 0x85)) {
        const uint8_t secondaryCount = entry[1];
        const uint16_t attributes = Utils::readLittleEndian16(&entry[4]);
        // A file's set has one stream extension and 1 to 17 name entries of 15 characters, enough
        // for 255, hence 2 to 18.
        if (secondaryCount >= 2 && secondaryCount <= 18
            && (!strict
                || ((attributes & ~0x37) == 0 && entry[6] == 0 && entry[7] == 0
                    && isValidTimeStamp(Utils::readLittleEndian32(&entry[8]), entry[20], entry[22])
                    && isValidTimeStamp(Utils::readLittleEndian32(&entry[12]), entry[21], entry[23])
                    && isValidTimeStamp(Utils::readLittleEndian32(&entry[16]), 0, entry[24]) && zero(entry, 25, 32))))
            return ecFile;
    }
    if (isType(type, 0xC1)) {
        size_t length = 0;
        while (length < 15 && Utils::readLittleEndian16(&entry[2 + length * 2]) != 0)
            ++length;
        // A name shorter than 15 characters must be followed by zeros to the entry's end; stray
        // bytes after the first zero character refuse it.
        if (Utils::isValidUTF16(characters(entry, 2, length)) && (length == 15 || zero(entry, 2 + length * 2, 32)))
            return ecFileName;
    }
    const uint64_t validLength = Utils::readLittleEndian64(&entry[8]);
    if (isType(type, 0xC0) && entry[3] >= 1
        && (strict ? entry[2] == 0 && entry[6] == 0 && entry[7] == 0 && zero(entry, 16, 20) && validLength == dataLength
                   : validLength <= dataLength)
        && (dataLength == 0 || (firstCluster >= 2 && clusterInRange(firstCluster))))
        return ecStreamExtension;
    return ecInvalid;
}
