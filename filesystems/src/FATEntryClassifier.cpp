// FileSystems::FATEntryClassifier.
#include "filesystems/src/FATEntryClassifier.h"

#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/Time.h"

#include <algorithm>
#include <array>

using namespace FileSystems;

namespace {

enum ECharClass : uint8_t { ccForbidden, ccName, ccLongNameOnly, ccBlank, ccDeletionMark, ccDot };

constexpr std::array<ECharClass, 256> makeCharClasses()
{
    std::array<ECharClass, 256> classes {};
    for (int c : { 0x21, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2D, 0x40, 0x5E, 0x5F, 0x60, 0x7B, 0x7D, 0x7E })
        classes[c] = ccName;
    for (int c = '0'; c <= '9'; ++c)
        classes[c] = ccName;
    for (int c = 'A'; c <= 'Z'; ++c)
        classes[c] = ccName;
    for (int c : { 0x2B, 0x2C, 0x3B, 0x3D, 0x5B, 0x5D })
        classes[c] = ccLongNameOnly;
    // Letters of the OEM code page: Windows and mtools write them into short names ("Ü" as
    // 0x9A in code page 437), and refusing them would lose every entry in the sector.
    for (int c = 0x80; c <= 0xFF; ++c)
        classes[c] = ccName;
    classes[0x20] = ccBlank;
    classes[0x05] = ccDeletionMark;
    classes[0xE5] = ccDeletionMark;
    classes[0x2E] = ccDot;
    return classes;
}

constexpr std::array<ECharClass, 256> CharClasses = makeCharClasses();

bool isNameCharacter(uint8_t c) { return CharClasses[c] == ccName || CharClasses[c] == ccLongNameOnly; }

bool allBlank(std::span<const uint8_t, 32> entry, size_t from, size_t to)
{
    return std::all_of(&entry[from], &entry[to], [](uint8_t c) { return c == ' '; });
}

/// The current UTC year plus one, read once: the newest date an entry made now can carry.
uint32_t nextYear()
{
    static const uint32_t year = uint32_t(Utils::Time(Utils::Time::now()).toUTCComponents().year) + 1;
    return year;
}

} // namespace

FATEntryClassifier::FATEntryClassifier()
    : FLatestYear(std::max<uint32_t>(2030, nextYear()))
{
}

bool FATEntryClassifier::isValidTime(uint16_t time)
{
    return (time & 0x1F) <= 29 && (time >> 5 & 0x3F) < 60 && (time >> 11) < 24;
}

bool FATEntryClassifier::isValidDate(uint16_t date, uint32_t latestYear)
{
    static constexpr uint8_t DaysInMonth[] = { 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    const uint32_t day = date & 0x1F;
    const uint32_t month = date >> 5 & 0x0F;
    const uint32_t year = 1980 + (date >> 9);
    return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth[month - 1] && year <= latestYear;
}

bool FATEntryClassifier::timesPass(std::span<const uint8_t, 32> entry, uint32_t latestYear)
{
    if (entry[13] > 199)
        return false;
    for (size_t at : { 14, 22 }) { // creation, modification: time then date
        const uint16_t time = Utils::readLittleEndian16(&entry[at]);
        const uint16_t date = Utils::readLittleEndian16(&entry[at + 2]);
        if ((time != 0 || date != 0) && (!isValidTime(time) || !isValidDate(date, latestYear)))
            return false;
    }
    const uint16_t accessed = Utils::readLittleEndian16(&entry[18]);
    return accessed == 0 || isValidDate(accessed, latestYear);
}

bool FATEntryClassifier::namePasses(std::span<const uint8_t, 32> entry, bool volumeLabel, bool directory)
{
    size_t end = 8;
    for (size_t i = 0; i < 8; ++i) {
        const uint8_t c = entry[i];
        switch (CharClasses[c]) {
        case ccDeletionMark:
            if (i == 0 && volumeLabel)
                return false;
            // 0xE5 after the first byte is the code-page letter, 0x05 nothing at all.
            if (i != 0 && (c == 0x05 || i > end))
                return false;
            break;
        case ccBlank:
            if (i == 0)
                return false;
            if (!volumeLabel && end == 8)
                end = i;
            break;
        case ccName:
        case ccLongNameOnly:
            if (i > end)
                return false;
            break;
        case ccDot:
            // "." and ".." of a directory, blanks after them and in the extension.
            if (i != 0 || !directory || volumeLabel)
                return false;
            return (allBlank(entry, 1, 8) || (entry[1] == '.' && allBlank(entry, 2, 8))) && allBlank(entry, 8, 11);
        default:
            return false;
        }
    }
    size_t extensionEnd = 3;
    for (size_t i = 0; i < 3; ++i) {
        const uint8_t c = entry[8 + i];
        if (c == ' ')
            extensionEnd = i;
        else if (!(isNameCharacter(c) || c == 0xE5) || i > extensionEnd)
            return false;
    }
    return true;
}

bool FATEntryClassifier::longNamePasses(std::span<const uint8_t, 32> entry)
{
    static constexpr uint8_t Offsets[] = { 1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30 };
    bool ended = false;
    for (uint8_t at : Offsets) {
        const uint16_t c = Utils::readLittleEndian16(&entry[at]);
        if (ended) {
            if (c != 0x0000 && c != 0xFFFF)
                return false;
        } else if (c == 0x0000) {
            ended = true;
        } else if (c == 0xFFFF || c == 0xFFFE || c == 0xFEFF) {
            return false;
        }
    }
    return true;
}

EDirectoryEntryKind FATEntryClassifier::classify(std::span<const uint8_t, 32> entry) { return classify(entry, sAll); }

EDirectoryEntryKind FATEntryClassifier::classifyStructure(std::span<const uint8_t, 32> entry)
{
    return classify(entry, sOneFault);
}

EDirectoryEntryKind FATEntryClassifier::classifyNameAndStructure(std::span<const uint8_t, 32> entry)
{
    return classify(entry, sNone);
}

EDirectoryEntryKind FATEntryClassifier::classifyDamagedName(std::span<const uint8_t, 32> entry)
{
    FFirstCluster = 0;
    FDotClusterZero = false;
    FFaults = 0;
    const uint8_t attributes = entry[11];
    // The end mark and blanks are no names; a leading 0x05 or 0xE5 is a name's own mark. Past
    // the separators and dots, the characters are a short name's.
    if (attributes == 0x0F || (attributes & 0xD8) || entry[0] == 0 || entry[0] == ' ' || (entry[12] & ~0x18)
        || !timesPass(entry, FLatestYear))
        return dekInvalid;
    for (size_t i = 0; i < 11; ++i) {
        const uint8_t c = entry[i];
        if (!(isNameCharacter(c) || c == ' ' || c == '.' || c == '/' || c == '\\' || c == 0xE5 || (i == 0 && c == 0x05)))
            return dekInvalid;
    }
    FFirstCluster = uint32_t(Utils::readLittleEndian16(&entry[20])) << 16 | Utils::readLittleEndian16(&entry[26]);
    return dekFile;
}

EDirectoryEntryKind FATEntryClassifier::classify(std::span<const uint8_t, 32> entry, EStamps stamps)
{
    FFirstCluster = 0;
    FDotClusterZero = false;
    FFaults = 0;
    if (std::all_of(entry.begin(), entry.end(), [](uint8_t byte) { return byte == 0; }))
        return dekEmpty;
    const uint8_t attributes = entry[11];
    if (attributes == 0x0F)
        return longNamePasses(entry) ? dekLongName : dekInvalid;
    // Without the stamps, any year a FAT date can carry passes, and one of an impossible time or
    // date, a case byte with other bits and a reserved attribute bit: a real entry damaged in
    // one field. Data that is no entry (text in capitals, say) mostly fails several.
    const bool reservedBits = attributes & 0xC0;
    const bool caseBits = entry[12] & ~0x18;
    const bool timesFail = !timesPass(entry, stamps == sAll ? FLatestYear : LastFATYear);
    const int faults = int(reservedBits) + int(caseBits) + int(timesFail);
    // Both spare fields odd (attribute 0x40 with a case byte 0xFF, as some tools leave them) and
    // sound stamps: the entry is kept, but weighs as implausible in a sector's verdict.
    FFaults = uint32_t(faults);
    const bool stampsPass = stamps == sAll ? faults == 0
        : stamps == sOneFault           ? faults <= 1 || (faults == 2 && !timesFail)
                                        : true;
    if (attributes & 0x08)
        return stampsPass && namePasses(entry, true, false) ? dekVolumeLabel : dekInvalid;
    const bool directory = attributes & 0x10;
    if (!stampsPass || !namePasses(entry, false, directory))
        return dekInvalid;
    // A directory's size is 0; a deleted one's may have been reused.
    if (directory && Utils::readLittleEndian32(&entry[28]) != 0 && entry[0] != 0xE5)
        return dekInvalid;
    FFirstCluster = uint32_t(Utils::readLittleEndian16(&entry[20])) << 16 | Utils::readLittleEndian16(&entry[26]);
    if (!directory)
        return dekFile;
    if (entry[0] != '.')
        return dekDirectory;
    if (entry[1] == '.')
        return dekDotDot;
    FDotClusterZero = FFirstCluster == 0;
    return dekDot;
}
