// ContentRecognition::QuickTime::SampleCollection: every sample of a file's tracks by its
// position in the rebuilt file, with its size, its track and its sample description.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace Log {
class ObjectDumper;
}

namespace ContentRecognition::QuickTime {

class TrackInformation;

struct SampleSpecification {
    uint32_t Size = 0;
    uint16_t TrackIndex = 0; // the track's index among all tracks of the file
    uint16_t DescriptionIndex = 0; // 1-based, from the sample-to-chunk table

    void dumpMembers(Log::ObjectDumper& dumper) const;
};

class SampleCollection {
public:
    using SampleMap = std::map<uint64_t, SampleSpecification>;
    /// The most samples one track may define, as for the other sample tables.
    static constexpr uint64_t MaxSamplesPerTrack = 20000000;

    explicit SampleCollection(bool verbose)
        : FVerbose(verbose)
    {
    }

    /// Adds every sample of the track, numbered trackIndex. False ("Corrupted data. ") when a
    /// chunk number lies beyond the chunk offsets or the runs define more samples than the
    /// sample size table (at most MaxSamplesPerTrack); the samples added so far stay.
    bool addTrack(const std::shared_ptr<TrackInformation>& track, uint16_t trackIndex);
    /// Keeps in the selection the samples whose (track, description) is in the set.
    void selectSamples(const std::set<std::pair<uint32_t, uint32_t>>& trackAndDescription);
    /// All ones when there is no sample.
    uint64_t firstSamplePosition() const;
    uint64_t samplesEnd() const;

    const SampleMap& sampleMap() const { return FSampleMap; }
    const SampleMap& selectedSampleMap() const { return FSelectedSampleMap; }
    const std::vector<std::shared_ptr<TrackInformation>>& trackList() const { return FTrackList; }

    void dumpMembers(Log::ObjectDumper&) const { }

private:
    SampleMap FSampleMap;
    SampleMap FSelectedSampleMap;
    std::vector<std::shared_ptr<TrackInformation>> FTrackList;
    bool FVerbose;
};

} // namespace ContentRecognition::QuickTime
