// FileSystems::FATDirectorySectorParser.
#include "filesystems/src/FATDirectorySectorParser.h"

#include "foundation/src/Utils/ByteOrder.h"

#include <algorithm>

using namespace FileSystems;

bool FATDirectorySectorParser::namesVolumeCluster(std::span<const uint8_t, 32> entry) const
{
    const uint32_t cluster = FClassifier.firstCluster();
    if (cluster == 0)
        return Utils::readLittleEndian32(&entry[28]) == 0;
    return cluster >= 2 && cluster <= FClusterLimit;
}

uint32_t FATDirectorySectorParser::entryCluster(std::span<const uint8_t, 32> entry)
{
    return uint32_t(Utils::readLittleEndian16(&entry[20])) << 16 | Utils::readLittleEndian16(&entry[26]);
}

bool FATDirectorySectorParser::namesLabelledData(std::span<const uint8_t, 32> entry) const
{
    const uint32_t cluster = entryCluster(entry);
    return entry[11] != 0x0F && (entry[11] & 0x18) == 0x08 && cluster >= 2 && cluster <= FClusterLimit;
}

EDirectorySectorKind FATDirectorySectorParser::parse(std::span<const uint8_t, 512> sector)
{
    FEntries.clear();
    FCounts.fill(0);
    FVolumeLabelIndex = FDotIndex = FDotDotIndex = -1;
    FHighCluster = FHighClusterFileSize = 0;
    FDotCluster = 0;
    FDotClusterZero = false;
    FSoundEnough = true;
    uint32_t doubtful = 0;
    uint32_t severe = 0; // kept, but implausible in the sector's verdict
    for (size_t i = 0; i < 16; ++i) {
        std::span<const uint8_t, 32> entry(&sector[i * 32], 32);
        EDirectoryEntryKind kind = FClassifier.classify(entry);
        const bool isDoubtful = kind == dekInvalid && FTolerant;
        bool damagedName = false; // kept, but weighs in the sector's verdict as the gap it was
        if (isDoubtful)
            kind = FClassifier.classifyStructure(entry);
        if (kind == dekInvalid && FTolerant && entry[11] != 0x0F && !(entry[11] & 0x08)) {
            // Case byte and stamps lie side by side: one damaged run over them fails more than
            // one field. A sound name naming one of the volume's clusters is still the entry.
            kind = FClassifier.classifyNameAndStructure(entry);
            if (kind != dekInvalid && (FClassifier.firstCluster() == 0 || !namesVolumeCluster(entry)))
                kind = dekInvalid;
        }
        if (kind == dekInvalid && FTolerant && !(entry[11] & 0x18)) {
            // A name no tool writes ("../PWN.JPG", a file named "..") over sound fields and a
            // cluster of the volume: the entry is kept, and its name made safe where it is used.
            kind = FClassifier.classifyDamagedName(entry);
            if (kind != dekInvalid && (FClassifier.firstCluster() == 0 || !namesVolumeCluster(entry)))
                kind = dekInvalid;
            damagedName = kind != dekInvalid;
        }
        if (kind == dekInvalid && FTolerant && (entry[11] & 0x18) == 0x10) {
            // A folder's entry gives no size: one that does may be a file's whose attribute is
            // damaged. Kept, doubtful; the scanner looks at what its cluster holds.
            std::array<uint8_t, 32> sizeless;
            std::copy(entry.begin(), entry.end(), sizeless.begin());
            std::fill(sizeless.begin() + 28, sizeless.end(), uint8_t(0));
            if (FClassifier.classifyStructure(sizeless) == dekDirectory)
                kind = dekDirectory;
        }
        uint32_t cluster = FClassifier.firstCluster();
        if (kind == dekVolumeLabel && FTolerant && namesLabelledData(entry)) {
            // A label names no data: one naming a cluster is a file's entry whose attribute is damaged.
            kind = dekFile;
            cluster = entryCluster(entry);
            ++doubtful;
        }
        int32_t* position = nullptr;
        switch (kind) {
        case dekInvalid:
            if (!FTolerant)
                return dskInvalid;
            ++FCounts[kind];
            FEntries.push_back(GapEntry);
            continue;
        case dekEmpty:
            ++FCounts[kind];
            continue;
        case dekVolumeLabel:
            position = &FVolumeLabelIndex;
            break;
        case dekDot:
            position = &FDotIndex;
            break;
        case dekDotDot:
            position = &FDotDotIndex;
            break;
        default:
            break;
        }
        if (position) {
            if (*position != -1) {
                if (!FTolerant)
                    return dskInvalid;
                ++FCounts[dekInvalid];
                FEntries.push_back(GapEntry);
                continue;
            }
            *position = int32_t(FEntries.size());
        }
        if (kind == dekDot) {
            FDotCluster = FClassifier.firstCluster();
            FDotClusterZero = FClassifier.dotClusterZero();
        }
        ++FCounts[kind];
        doubtful += isDoubtful ? 1 : 0;
        // Text in capitals or small letters passes as an entry with both spare fields odd, but
        // its cluster field then holds letters too, far beyond any volume's clusters; a real
        // entry so damaged (some tools leave attribute 0x40 with case byte 0xFF) names one of
        // the volume's clusters, and a root of such entries must not be taken for data.
        severe += (isDoubtful && FClassifier.faults() > 1 && !namesVolumeCluster(entry)) || damagedName ? 1 : 0;
        FEntries.emplace_back();
        std::copy(entry.begin(), entry.end(), FEntries.back().begin());
        if (kind == dekDot || kind == dekDotDot || kind == dekDirectory || kind == dekFile) {
            if (cluster > FHighCluster) {
                FHighCluster = cluster;
                FHighClusterFileSize = kind == dekFile ? Utils::readLittleEndian32(&entry[28]) : 0;
            }
        }
    }
    // Random data is hardly ever a plausible entry: a sector that is mostly implausible is no
    // directory, one with a lone damaged entry still is.
    const uint64_t invalid = FCounts[dekInvalid] + severe;
    if (invalid > 1 && invalid > FEntries.size() - invalid)
        return dskInvalid;
    const uint64_t unsound = FCounts[dekInvalid] + doubtful;
    FSoundEnough = !(unsound > 1 && unsound > FEntries.size() - unsound);
    if (FCounts[dekEmpty] == 16)
        return dskEmpty;
    if (FDotIndex == -1 || FDotDotIndex == -1)
        return FVolumeLabelIndex != -1 ? dskRootStart : dskDirectoryData;
    return FDotClusterZero || FVolumeLabelIndex != -1 ? dskRootStart : dskDirectoryStart;
}
