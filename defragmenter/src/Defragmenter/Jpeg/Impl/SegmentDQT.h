// ContentRecognition::Jpeg::SegmentDQT: quantization tables, skipped by their length.
#pragma once

#include "defragmenter/src/Defragmenter/Jpeg/Impl/Segment.h"

namespace ContentRecognition::Jpeg {

class SegmentDQT : public Segment {
public:
    SegmentDQT(uint64_t parentBegin, uint64_t sourceBegin, uint64_t length, uint64_t markerPosition)
        : Segment(0xDB, parentBegin, sourceBegin, length, markerPosition)
    {
    }
};

} // namespace ContentRecognition::Jpeg
