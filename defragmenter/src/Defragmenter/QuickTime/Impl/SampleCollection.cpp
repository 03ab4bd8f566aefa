// ContentRecognition::QuickTime::SampleCollection.
#include "defragmenter/src/Defragmenter/QuickTime/Impl/SampleCollection.h"

#include "defragmenter/src/Defragmenter/QuickTime/Impl/TrackInformation.h"

#include "foundation/src/Log/LogMacros.h"

using namespace ContentRecognition::QuickTime;

// Turns the chunk offsets, sample-to-chunk runs and sample sizes of a track into one map from
// position in the rebuilt file to sample. addTrack fills that map for one track after another, so
// samples of different tracks end up sorted together by position. selectSamples then copies a
// chosen part into a second map, which does not follow later additions and has to be selected
// again after them.
void SampleSpecification::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("Size", Size);
    dumper.member("TrackIndex", uint32_t(TrackIndex));
    dumper.member("DescriptionIndex", uint32_t(DescriptionIndex));
}

bool SampleCollection::addTrack(const std::shared_ptr<TrackInformation>& track, uint16_t trackIndex)
{
    if (FVerbose)
        LOG_TRACE(this) << std::hex << "Add " << Log::fieldName("Track") << track.get();
    const std::vector<uint64_t>& offsets = track->chunkOffsets();
    const SampleSizes& sizes = track->sampleSizes();
    const uint64_t chunkCount = offsets.size();
    // A fixed-size table states its count; garbage in the sample-to-chunk runs must not insert
    // billions of samples.
    const uint64_t sampleLimit = sizes.isFixed() ? std::min<uint64_t>(sizes.fixedCount(), MaxSamplesPerTrack)
                                                 : sizes.dynamicSizes().size();
    uint64_t sampleIndex = 0;
    const auto& runs = track->sampleChunkMap();
    // Chunk numbers start at 1, and a run lasts until the chunk before the next run's first. With
    // 5 chunks and runs starting at 1 and 4, the first run covers chunks 1 to 3 and the last one
    // chunks 4 and 5.
    for (auto run = runs.begin(); run != runs.end(); ++run) {
        const uint64_t first = run->first;
        const auto next = std::next(run);
        const uint64_t last = next == runs.end() ? chunkCount : uint64_t(next->first) - 1;
        const uint32_t perChunk = run->second.SamplesPerChunk;
        const uint16_t description = uint16_t(run->second.SampleDescriptionIndex);
        for (uint64_t k = first; k <= last; ++k) {
            // Comparing with the remainder avoids a sum that could overflow. sampleIndex never
            // passes sampleLimit, so the subtraction cannot wrap, and the index into dynamicSizes
            // below stays in range.
            if (k > chunkCount || k == 0 || perChunk > sampleLimit - sampleIndex) {
                LOG_WARNING(this) << std::hex << "Corrupted data. " << Log::fieldName("ChunkIndex") << k
                                  << Log::fieldName("Track") << track.get();
                return false;
            }
            const uint64_t offset = offsets[k - 1];
            uint64_t within = 0;
            for (uint32_t i = 0; i < perChunk; ++i) {
                const uint32_t size = sizes.isFixed() ? sizes.fixedSize() : sizes.dynamicSizes()[sampleIndex];
                // A later sample replaces an earlier one at the same position, for example the one
                // that follows a sample of size 0.
                FSampleMap[offset + within] = SampleSpecification { size, trackIndex, description };
                within += size;
                ++sampleIndex;
            }
        }
    }
    FTrackList.push_back(track);
    return true;
}

void SampleCollection::selectSamples(const std::set<std::pair<uint32_t, uint32_t>>& trackAndDescription)
{
    FSelectedSampleMap.clear();
    // The source map is walked in ascending order, so the end is the right hint for each
    // insertion.
    for (const auto& [position, sample] : FSampleMap)
        if (trackAndDescription.count({ sample.TrackIndex, sample.DescriptionIndex }) != 0)
            FSelectedSampleMap.emplace_hint(FSelectedSampleMap.end(), position, sample);
}

uint64_t SampleCollection::firstSamplePosition() const
{
    return FSampleMap.empty() ? ~uint64_t(0) : FSampleMap.begin()->first;
}

uint64_t SampleCollection::samplesEnd() const
{
    return FSampleMap.empty() ? ~uint64_t(0) : FSampleMap.rbegin()->first + FSampleMap.rbegin()->second.Size;
}
