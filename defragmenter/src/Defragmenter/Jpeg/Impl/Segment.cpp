// ContentRecognition::Jpeg::Segment.
#include "defragmenter/src/Defragmenter/Jpeg/Impl/Segment.h"

#include "defragmenter/src/Defragmenter/Jpeg/Impl/JpegMarkers.h"
#include "foundation/src/Log/ObjectDumper.h"

#include <cstdio>
#include <string>

using namespace ContentRecognition::Jpeg;

// Base behaviour shared by the JPEG segments: the constructor turns a length into a contiguous
// layout section, or an open-ended one for 0 as the scan segment passes, and dumpMembers writes
// the marker and section to a dumper.
Segment::Segment(uint8_t marker, uint64_t parentBegin, uint64_t sourceBegin, uint64_t length, uint64_t markerPosition)
    : FSection(length != 0 ? FileLayoutSection::contiguous(sourceBegin, parentBegin, length)
                           : FileLayoutSection::openEnded(sourceBegin, parentBegin))
    , FMarker(marker)
    , FMarkerPosition(markerPosition)
{
}

Segment::~Segment() = default;

void Segment::dumpMembers(Log::ObjectDumper& dumper) const
{
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", FMarker);
    dumper.member("MarkerName", markerName(FMarker));
    dumper.member("Marker", std::string(code));
    dumper.member("FSection", FSection);
}

// Accepts the segment without touching the stream, which suffices for kinds skipped by their
// length; only overrides can fail.
bool Segment::parseSegment(JpegByteStream&, JpegContainer&) { return true; }
