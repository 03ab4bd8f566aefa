// ContentRecognition::Jpeg::Segment: one segment of a JPEG image, introduced by a marker: where
// it lies on the source, where its bytes belong in the reassembled file, and (in the derived
// classes that matter for decoding) what was read from it.
#pragma once

#include "defragmenter/src/Defragmenter/FileLayoutSection.h"

#include <cstdint>

namespace Log {
class ObjectDumper;
}

namespace ContentRecognition::Jpeg {

class JpegByteStream;
class JpegContainer;

class Segment {
public:
    /// The section [sourceBegin, sourceBegin + length) at parentBegin, or open-ended for
    /// length 0. markerPosition is the marker's own 0xFF: fill bytes before it, from
    /// sourceBegin on, belong to the segment.
    Segment(uint8_t marker, uint64_t parentBegin, uint64_t sourceBegin, uint64_t length, uint64_t markerPosition);
    virtual ~Segment();
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;

    /// "MarkerName", "Marker", "FSection".
    virtual void dumpMembers(Log::ObjectDumper& dumper) const;
    /// Reads the segment's content; the stream stands at the section's begin.
    virtual bool parseSegment(JpegByteStream& byteStream, JpegContainer& container);
    virtual void setVerbose(bool verbose) { FVerbose = verbose; }

    uint8_t marker() const { return FMarker; }
    const FileLayoutSection& section() const { return FSection; }
    FileLayoutSection& section() { return FSection; }
    /// The marker's own 0xFF byte; the content follows the marker and the length field.
    uint64_t markerPosition() const { return FMarkerPosition; }

protected:
    FileLayoutSection FSection;
    uint8_t FMarker;
    bool FVerbose = false;
    uint64_t FMarkerPosition;
};

} // namespace ContentRecognition::Jpeg
