// ContentRecognition::Jpeg::SegmentGeneric: any other segment with a length field (COM, DRI,
// ...), skipped by its length.
#pragma once

#include "defragmenter/src/Defragmenter/Jpeg/Impl/Segment.h"

namespace ContentRecognition::Jpeg {

class SegmentGeneric : public Segment {
public:
    SegmentGeneric(uint8_t marker, uint64_t parentBegin, uint64_t sourceBegin, uint64_t length, uint64_t markerPosition)
        : Segment(marker, parentBegin, sourceBegin, length, markerPosition)
    {
    }
};

} // namespace ContentRecognition::Jpeg
