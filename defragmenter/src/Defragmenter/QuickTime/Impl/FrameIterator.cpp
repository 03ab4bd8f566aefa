// ContentRecognition::QuickTime::FrameIterator.
#include "defragmenter/src/Defragmenter/QuickTime/Impl/FrameIterator.h"

using namespace ContentRecognition::QuickTime;

namespace {
// Steps in both directions through a map of samples keyed by logical position and turns the
// current entry into a FrameInfo. Counters per track and per description hold how many samples
// precede the current one, so they double as its indices. Each step moves the map position and the
// counters together, then load() rebuilds the frame.
uint64_t descriptionKey(const SampleSpecification& sample)
{
    return uint64_t(sample.TrackIndex) << 32 | sample.DescriptionIndex;
}
} // namespace

FrameIterator::FrameIterator(const SampleCollection::SampleMap& samples, uint64_t parentBegin, uint64_t sourceBegin)
    : FSamples(&samples)
    , FParentBegin(parentBegin)
    , FSourceBegin(sourceBegin)
    , FCurrent(samples.begin())
{
    load();
}

void FrameIterator::load()
{
    if (atEnd()) {
        FFrame = FrameInfo();
        return;
    }
    const SampleSpecification& sample = FCurrent->second;
    // The distance from parentBegin is carried over to sourceBegin: a sample at 1500 with
    // parentBegin 1000 and sourceBegin 8000 lands at 8500.
    FFrame.OffsetInSource = FCurrent->first - FParentBegin + FSourceBegin;
    FFrame.Size = sample.Size;
    FFrame.FrameIndexInFile = FFramesBefore;
    const auto track = FTrackCounts.find(sample.TrackIndex);
    FFrame.FrameIndexInTrack = track == FTrackCounts.end() ? 0 : track->second;
    const auto description = FDescriptionCounts.find(descriptionKey(sample));
    FFrame.FrameIndexInTrackAndDescription = description == FDescriptionCounts.end() ? 0 : description->second;
}

bool FrameIterator::next()
{
    if (atEnd())
        return false;
    const SampleSpecification& sample = FCurrent->second;
    ++FTrackCounts[sample.TrackIndex];
    ++FDescriptionCounts[descriptionKey(sample)];
    ++FFramesBefore;
    ++FCurrent;
    load();
    return true;
}

bool FrameIterator::previous()
{
    if (atFirst())
        return false;
    // Moving comes first here, as the sample to uncount is the one stepped back to; next() counts
    // before it moves.
    --FCurrent;
    const SampleSpecification& sample = FCurrent->second;
    --FTrackCounts[sample.TrackIndex];
    --FDescriptionCounts[descriptionKey(sample)];
    --FFramesBefore;
    load();
    return true;
}

const FrameInfo& FrameIterator::shifted(uint64_t delta)
{
    FShifted = FFrame;
    FShifted.OffsetInSource += delta;
    return FShifted;
}
