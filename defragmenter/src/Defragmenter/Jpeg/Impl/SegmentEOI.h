// ContentRecognition::Jpeg::SegmentEOI: the end-of-image marker.
#pragma once

#include "defragmenter/src/Defragmenter/Jpeg/Impl/Segment.h"

namespace ContentRecognition::Jpeg {

class SegmentEOI : public Segment {
public:
    /// length: the marker's two bytes and the fill bytes before it.
    SegmentEOI(uint64_t parentBegin, uint64_t sourceBegin, uint64_t length, uint64_t markerPosition)
        : Segment(0xD9, parentBegin, sourceBegin, length, markerPosition)
    {
    }
};

} // namespace ContentRecognition::Jpeg
