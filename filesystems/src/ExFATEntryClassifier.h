// FileSystems::ExFATEntryClassifier: the test of one 32-byte exFAT directory entry, in use or
// deleted.
#pragma once

#include <cstdint>
#include <span>

namespace FileSystems {

class ExFATEntryClassifier {
public:
    enum ECategory : int32_t {
        ecInvalid = 0,
        ecEmpty = 1,
        ecVolumeLabel = 2,
        ecVolumeGUID = 3,
        ecAllocationBitmap = 4,
        ecUpCaseTable = 5,
        ecFile = 6,
        ecStreamExtension = 7,
        ecFileName = 8,
    };

    /// The volume's cluster count bounds the clusters an entry may name; 0 tests no bounds.
    explicit ExFATEntryClassifier(uint32_t clusterCount)
        : FClusterCount(clusterCount)
    {
    }

    ECategory classify(std::span<const uint8_t, 32> entry) const;
    /// The same test without a File entry's time stamps and spare bytes and a Stream Extension's
    /// spare bytes, and with a valid data length below the data length (a file written only in
    /// part): what an entry of a directory already known to be one needs.
    ECategory classifyStructure(std::span<const uint8_t, 32> entry) const;

    /// An exFAT time stamp with its 10-millisecond and UTC-offset bytes.
    static bool isValidTimeStamp(uint32_t stamp, uint8_t tenMilliseconds, uint8_t utcOffset);

private:
    ECategory classify(std::span<const uint8_t, 32> entry, bool strict) const;
    bool clusterInRange(uint32_t cluster) const { return FClusterCount == 0 || cluster <= uint64_t(FClusterCount) + 2; }

    uint32_t FClusterCount;
};

} // namespace FileSystems
