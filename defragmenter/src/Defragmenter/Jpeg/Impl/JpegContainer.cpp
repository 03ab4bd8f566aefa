// ContentRecognition::Jpeg::JpegContainer.
#include "defragmenter/src/Defragmenter/Jpeg/Impl/JpegContainer.h"

#include "defragmenter/src/Defragmenter/Jpeg/Impl/JpegMarkers.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"

using namespace ContentRecognition::Jpeg;

// Keeps one image's segments in file order, with appendSegment as the gate that the other methods
// rely on. It tests the new segment against those already held and returns false with the list
// unchanged when a rule is broken. The end-of-image test comes first, so whatever follows EOI is
// refused for that reason. The find methods search from the front and return an empty pointer when
// nothing matches, while nextParentPosition and isComplete look only at the last segment.
bool JpegContainer::appendSegment(const std::shared_ptr<Segment>& segment)
{
    const uint8_t marker = segment->marker();
    if (!FSegments.empty() && FSegments.back()->marker() == 0xD9) {
        LOG_ERROR(this) << "Attempt to append segment after EOI";
        return false;
    }
    if (FSegments.empty() && marker != 0xD8) {
        LOG_ERROR(this) << "Attempt to append segment before SOI";
        return false;
    }
    if (marker == 0xD8 && !FSegments.empty()) {
        LOG_WARNING(this) << "Attempt to append second SOI";
        return false;
    }
    if (isSofMarker(marker) && findSof()) {
        LOG_WARNING(this) << "Attempt to append second SOF";
        return false;
    }
    if (marker == 0xDA && findSos()) {
        LOG_WARNING(this) << "Attempt to append second SOS";
        return false;
    }
    FSegments.push_back(segment);
    if (FVerbose)
        LOG_TRACE(this) << "Appended " << Log::fieldName("Segment") << *segment;
    return true;
}

uint64_t JpegContainer::nextParentPosition() const
{
    if (FSegments.empty())
        return FStart;
    const FileLayoutSection& last = FSegments.back()->section();
    // Unknown is all ones, so adding to it would wrap to a plausible but false position.
    if (last.parentBegin() == FileLayoutSection::Unknown || last.logicalLength() == FileLayoutSection::Unknown)
        return FileLayoutSection::Unknown;
    // A last segment at 0x1000 with logical length 0x200 puts the next one at 0x1200.
    return last.parentBegin() + last.logicalLength();
}

bool JpegContainer::isComplete() const { return !FSegments.empty() && FSegments.back()->marker() == 0xD9; }

std::shared_ptr<Segment> JpegContainer::findSof() const
{
    for (const auto& segment : FSegments)
        if (isSofMarker(segment->marker()))
            return segment;
    return {};
}

std::shared_ptr<Segment> JpegContainer::findDht(uint32_t n) const
{
    // The count drops only on a DHT segment, as the marker test comes first: with n = 1 the first
    // DHT lowers it to 0 and the second is returned.
    for (const auto& segment : FSegments)
        if (segment->marker() == 0xC4 && n-- == 0)
            return segment;
    return {};
}

std::shared_ptr<Segment> JpegContainer::findSos() const
{
    for (const auto& segment : FSegments)
        if (segment->marker() == 0xDA)
            return segment;
    return {};
}

ContentRecognition::FileLayout JpegContainer::layout() const
{
    FileLayout result;
    for (const auto& segment : FSegments)
        result.appendSection(segment->section());
    return result;
}

bool JpegContainer::hasGaps() const
{
    for (const auto& segment : FSegments)
        if (!segment->section().gaps().empty())
            return true;
    return false;
}

void JpegContainer::dumpMembers(Log::ObjectDumper& dumper) const { dumper.member("FSegments", FSegments); }
