// ContentRecognition::Jpeg::SegmentSOI: the start-of-image marker.
#pragma once

#include "defragmenter/src/Defragmenter/Jpeg/Impl/Segment.h"

namespace ContentRecognition::Jpeg {

class SegmentSOI : public Segment {
public:
    /// length: the marker's two bytes and the fill bytes before it.
    SegmentSOI(uint64_t parentBegin, uint64_t sourceBegin, uint64_t length, uint64_t markerPosition)
        : Segment(0xD8, parentBegin, sourceBegin, length, markerPosition)
    {
    }
};

} // namespace ContentRecognition::Jpeg
