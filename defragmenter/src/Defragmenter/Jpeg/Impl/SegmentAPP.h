// ContentRecognition::Jpeg::SegmentAPP: an application segment (APP0 to APP15), skipped by its
// length; its content (Exif data with a thumbnail, among others) is never walked.
#pragma once

#include "defragmenter/src/Defragmenter/Jpeg/Impl/Segment.h"

namespace ContentRecognition::Jpeg {

class SegmentAPP : public Segment {
public:
    SegmentAPP(uint8_t marker, uint64_t parentBegin, uint64_t sourceBegin, uint64_t length, uint64_t markerPosition)
        : Segment(marker, parentBegin, sourceBegin, length, markerPosition)
    {
    }
};

} // namespace ContentRecognition::Jpeg
