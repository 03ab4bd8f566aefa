// ContentRecognition::Jpeg::SegmentSOF: a frame header: the picture's size and its components
// with their sampling factors.
#pragma once

#include "defragmenter/src/Defragmenter/Jpeg/Impl/Segment.h"

#include <map>

namespace ContentRecognition::Jpeg {

struct SofComponent {
    uint32_t FH = 0; // horizontal sampling factor
    uint32_t FV = 0; // vertical sampling factor
};

class SegmentSOF : public Segment {
public:
    SegmentSOF(uint8_t marker, uint64_t parentBegin, uint64_t sourceBegin, uint64_t length, uint64_t markerPosition)
        : Segment(marker, parentBegin, sourceBegin, length, markerPosition)
    {
    }

    bool parseSegment(JpegByteStream& byteStream, JpegContainer& container) override;

    uint32_t height() const { return FHeight; }
    uint32_t width() const { return FWidth; }
    bool hasComponent(uint32_t id) const { return FComponents.count(id) != 0; }
    /// Throws std::out_of_range for an identifier that is not there.
    const SofComponent& component(uint32_t id) const { return FComponents.at(id); }

private:
    std::map<uint32_t, SofComponent> FComponents;
    uint32_t FHeight = 0;
    uint32_t FWidth = 0;
};

} // namespace ContentRecognition::Jpeg
