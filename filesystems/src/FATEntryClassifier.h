// FileSystems::FATEntryClassifier: the one test of a 32-byte FAT directory entry. Strict: an entry
// counts only when every field looked at is plausible.
#pragma once

#include "filesystems/src/EDirectoryEntryKind.h"

#include <cstdint>
#include <span>

namespace FileSystems {

class FATEntryClassifier {
public:
    /// Takes the latest year a date may carry: 2030, or next year once that is later.
    FATEntryClassifier();

    /// The entry's kind; afterwards firstCluster() holds the cluster of a ".", "..", directory
    /// or file entry, and dotClusterZero() whether a "." names cluster 0.
    EDirectoryEntryKind classify(std::span<const uint8_t, 32> entry);
    /// The same test with any year a FAT date holds and one fault allowed among an impossible
    /// time or date, a case byte with other bits and a reserved attribute bit: what an entry of a
    /// directory already known to be one needs, a sound name and cluster.
    EDirectoryEntryKind classifyStructure(std::span<const uint8_t, 32> entry);
    /// The name and structure alone, whatever the time stamps, case byte and reserved attribute
    /// bits hold: one damaged run of bytes over them costs more than one field.
    EDirectoryEntryKind classifyNameAndStructure(std::span<const uint8_t, 32> entry);
    /// A file's entry whose name alone fails (a "/", a leading ".", a control byte: no tool
    /// writes them), every other field sound: dekFile, else dekInvalid. Only for a directory
    /// already known to be one; the name is data, made safe where it is used.
    EDirectoryEntryKind classifyDamagedName(std::span<const uint8_t, 32> entry);

    uint32_t firstCluster() const { return FFirstCluster; }
    bool dotClusterZero() const { return FDotClusterZero; }
    /// Fields of the last entry that failed outside its structure (spare bits, stamps).
    uint32_t faults() const { return FFaults; }
    uint32_t latestYear() const { return FLatestYear; }

    /// A FAT time: seconds / 2 at most 29, minutes below 60, hours below 24.
    static bool isValidTime(uint16_t time);
    /// A FAT date: a real day of its month (29 February in every year), year at most `latestYear`.
    static bool isValidDate(uint16_t date, uint32_t latestYear);

private:
    enum EStamps { sAll, sOneFault, sNone };
    EDirectoryEntryKind classify(std::span<const uint8_t, 32> entry, EStamps stamps);
    static bool timesPass(std::span<const uint8_t, 32> entry, uint32_t latestYear);
    /// The last year a FAT date holds (1980 + 127).
    static constexpr uint32_t LastFATYear = 2107;
    static bool namePasses(std::span<const uint8_t, 32> entry, bool volumeLabel, bool directory);
    static bool longNamePasses(std::span<const uint8_t, 32> entry);

    uint32_t FLatestYear;
    uint32_t FFirstCluster = 0;
    bool FDotClusterZero = false;
    uint32_t FFaults = 0;
};

} // namespace FileSystems
