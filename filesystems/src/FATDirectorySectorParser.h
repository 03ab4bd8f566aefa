// FileSystems::FATDirectorySectorParser: classifies a 512-byte sector as FAT directory content and
// keeps what the sector holds until the next parse.
#pragma once

#include "filesystems/src/EDirectorySectorKind.h"
#include "filesystems/src/FATEntryClassifier.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace FileSystems {

class FATDirectorySectorParser {
public:
    using Entry = std::array<uint8_t, 32>;

    /// The sector's kind. One implausible entry, or a second label, "." or "..", makes it
    /// dskInvalid; the state then describes the entries up to that one. A tolerant parser
    /// instead keeps each such entry as a gap (counted as dekInvalid) and answers dskInvalid only
    /// when they outnumber the plausible ones; it keeps an entry whose name and cluster are sound
    /// whatever its time stamps, case byte and reserved attribute bits (a doubtful entry, counted
    /// as plausible here).
    EDirectorySectorKind parse(std::span<const uint8_t, 512> sector);

    /// Reading a directory already known to be one, a damaged entry must cost only itself;
    /// recognising directories in raw blocks stays strict.
    void setTolerant(bool tolerant) { FTolerant = tolerant; }
    /// The highest cluster an entry of the volume can name. A tolerant parse counts an entry
    /// with both spare fields odd as implausible in the sector's verdict unless it names a
    /// cluster up to this one (or none, being empty).
    void setClusterLimit(uint32_t limit) { FClusterLimit = limit; }

    /// A gap stands where a tolerant parse passed over an entry. It reads as a volume label
    /// without a name, so a directory makes no object of it and ends a long name there: a
    /// long name before a damaged short entry never names the entry after it.
    static bool isGap(const Entry& entry) { return entry == GapEntry; }
    static constexpr Entry GapEntry { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08 };

    /// Whether the sector would still be directory content with its doubtful entries counted as
    /// implausible: where nothing else shows that a sector belongs to a directory, those
    /// fields still tell directory content from other data.
    bool soundEnough() const { return FSoundEnough; }

    /// The non-empty entries, in order, with gaps after a tolerant parse.
    const std::vector<Entry>& entries() const { return FEntries; }
    uint32_t count(EDirectoryEntryKind kind) const { return FCounts[kind]; }
    /// Positions among the kept entries; -1 when absent.
    int32_t volumeLabelIndex() const { return FVolumeLabelIndex; }
    int32_t dotIndex() const { return FDotIndex; }
    int32_t dotDotIndex() const { return FDotDotIndex; }
    /// The largest first cluster of the ".", "..", directory and file entries (0 when none) and
    /// the size of the file entry naming it (0 when another kind names it).
    uint32_t highCluster() const { return FHighCluster; }
    uint32_t highClusterFileSize() const { return FHighClusterFileSize; }
    /// The first cluster of the "." entry; meaningful when dotIndex() is not -1.
    uint32_t dotCluster() const { return FDotCluster; }
    bool dotClusterZero() const { return FDotClusterZero; }

    /// Whether an entry marked as the volume label names one of the volume's clusters: a file's
    /// entry whose attribute is damaged, kept by a tolerant parse as a file.
    bool namesLabelledData(std::span<const uint8_t, 32> entry) const;
    static uint32_t entryCluster(std::span<const uint8_t, 32> entry);

private:
    /// Whether the entry just classified names a cluster of the volume, or is empty.
    bool namesVolumeCluster(std::span<const uint8_t, 32> entry) const;

    FATEntryClassifier FClassifier;
    std::vector<Entry> FEntries;
    std::array<uint32_t, 8> FCounts {};
    int32_t FVolumeLabelIndex = -1;
    int32_t FDotIndex = -1;
    int32_t FDotDotIndex = -1;
    uint32_t FHighCluster = 0;
    uint32_t FHighClusterFileSize = 0;
    uint32_t FDotCluster = 0;
    bool FDotClusterZero = false;
    bool FTolerant = false;
    uint32_t FClusterLimit = 0x0FFFFFF6;
    bool FSoundEnough = true;
};

} // namespace FileSystems
