// ContentRecognition::QuickTime::FrameIterator: walks the selected samples of a file in logical
// order and presents each as a FrameInfo at the source position a mapping gives it.
#pragma once

#include "defragmenter/src/Defragmenter/QuickTime/Impl/FrameInfo.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/SampleCollection.h"

#include <cstdint>
#include <map>

namespace ContentRecognition::QuickTime {

class FrameIterator {
public:
    /// At the first sample; parentBegin (a logical position) maps to sourceBegin.
    FrameIterator(const SampleCollection::SampleMap& samples, uint64_t parentBegin, uint64_t sourceBegin);

    bool atEnd() const { return FCurrent == FSamples->end(); }
    bool atFirst() const { return FCurrent == FSamples->begin(); }
    /// False at the end.
    bool next();
    /// False at the first sample.
    bool previous();
    const FrameInfo& frameInfo() const { return FFrame; }
    /// The current frame moved by delta bytes in the source.
    const FrameInfo& shifted(uint64_t delta);
    /// The current sample's track and description; only when not at the end.
    const SampleSpecification& sample() const { return FCurrent->second; }

private:
    void load();

    const SampleCollection::SampleMap* FSamples;
    uint64_t FParentBegin;
    uint64_t FSourceBegin;
    SampleCollection::SampleMap::const_iterator FCurrent;
    uint64_t FFramesBefore = 0;
    std::map<uint32_t, uint64_t> FTrackCounts;
    std::map<uint64_t, uint64_t> FDescriptionCounts; // track << 32 | description
    FrameInfo FFrame;
    FrameInfo FShifted;
};

} // namespace ContentRecognition::QuickTime
