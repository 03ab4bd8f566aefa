// ContentRecognition::Jpeg::JpegAssembler.
#include "defragmenter/src/Defragmenter/Jpeg/Impl/JpegAssembler.h"

#include "defragmenter/src/Defragmenter/DefragBlockSize.h"
#include "defragmenter/src/Defragmenter/DefragContentAnalyzer.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/JpegByteStream.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/JpegMarkers.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/SegmentAPP.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/SegmentDHT.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/SegmentDQT.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/SegmentEOI.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/SegmentGeneric.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/SegmentSOF.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/SegmentSOI.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/SegmentSOS.h"
#include "foundation/src/Log/LogMacros.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

using namespace ContentRecognition::Jpeg;

namespace {

// Builds images out of a data view one marker segment at a time. assembleFile opens one byte
// stream and collects containers, createContainer adds segments until its container is complete,
// and tryCreateSegment wraps createSegmentInContainer and rewinds the stream when that fails. The
// stream position is the state they share: each segment starts where the section of the one before
// ended. A failed segment gives up its whole container, but containers already collected stay in
// the file.
std::string hexText(uint64_t value)
{
    std::ostringstream text;
    text << "0x" << std::hex << std::uppercase << value;
    return text.str();
}

std::string markerText(uint8_t code)
{
    char text[16];
    std::snprintf(text, sizeof text, "(0x%02X)", code);
    return markerName(code) + text;
}

} // namespace

// The size limit is rounded down to whole blocks: with a block size of 4096, 10000 becomes 8192.
// It caps the gap size of a scan, while a scan's end limit takes the analyzer's unrounded value.
JpegAssembler::JpegAssembler(DefragContentAnalyzer& analyzer, bool verbose)
    : FVerbose(verbose)
    , FAnalyzer(&analyzer)
    , FMaxFileSize(analyzer.maxFileSize() - analyzer.maxFileSize() % defragBlockSize())
{
}

// Each round places a container where the file's layout ends so far. The result is null only when
// the first image fails; a later failure ends the loop and keeps the images before it.
std::shared_ptr<JpegFile> JpegAssembler::assembleFile()
{
    const uint64_t absolute = FAnalyzer->absolutePosition(0);
    LOG_INFO(this) << "Assembly begin: " << Log::fieldName("AbsolutePos") << hexText(absolute);
    JpegByteStream stream(FAnalyzer);
    stream.setVerbose(FVerbose);
    auto file = std::make_shared<JpegFile>();
    for (;;) {
        const uint64_t start = file->nextParentPosition();
        auto container = createContainer(stream, start);
        if (!container)
            break;
        file->appendContainer(container);
        // Another image is tried only when an SOI follows directly. An end on a multiple of 4096
        // stops the loop whatever follows: an image ending at 8192 is the last one, one ending at
        // 8200 goes on if FF D8 stands there.
        if (stream.position() % 4096 == 0 || !stream.isMarkerByte() || stream.peekMarkerOrData() != 0xFFD8)
            break;
    }
    if (file->containers().empty()) {
        LOG_INFO(this) << "Assembly end, failure: " << Log::fieldName("AbsolutePos") << hexText(absolute)
                       << Log::fieldName("File") << *file;
        return {};
    }
    if (file->isFragmented())
        LOG_INFO(this) << "Assembly end, fragmented success: " << Log::fieldName("AbsolutePos") << hexText(absolute)
                       << Log::fieldName("File") << *file;
    else
        LOG_INFO(this) << "Assembly end, unfragmented success: " << Log::fieldName("AbsolutePos") << hexText(absolute)
                       << Log::fieldName("File") << *file;
    return file;
}

std::shared_ptr<JpegContainer> JpegAssembler::createContainer(JpegByteStream& stream, uint64_t start)
{
    auto container = std::make_shared<JpegContainer>(start);
    container->setVerbose(FVerbose);
    if (!stream.isMarkerByte()) {
        LOG_INFO(this) << "Failing: Expected EOI marker at end of file";
        return {};
    }
    for (;;) {
        if (!tryCreateSegment(stream, *container))
            return {};
        // Tested before the look for a further marker, because nothing has to follow the last
        // segment of an image.
        if (container->isComplete())
            return container;
        if (!stream.isMarkerByte()) {
            LOG_INFO(this) << "Failing: Expected EOI marker at end of file";
            return {};
        }
    }
}

bool JpegAssembler::tryCreateSegment(JpegByteStream& stream, JpegContainer& container)
{
    const uint64_t position = stream.position();
    if (createSegmentInContainer(stream, container))
        return true;
    stream.setPosition(position);
    return false;
}

// Reads the marker, and the length field where there is one, to choose the segment type and its
// section; then the stream goes back and the segment parses itself from its first byte. It joins
// the container only after a successful parse.
bool JpegAssembler::createSegmentInContainer(JpegByteStream& stream, JpegContainer& container)
{
    const uint64_t begin = stream.position();
    const uint16_t value = stream.readMarkerOrData();
    if (value < 0x100) {
        LOG_INFO(this) << "Failing: Expected marker. " << Log::fieldName("Stream") << stream;
        return false;
    }
    const uint8_t code = uint8_t(value);
    if (value == JpegByteStream::NoValue) {
        LOG_ERROR(this) << "Invalid marker " << markerText(code);
        return false;
    }
    // Fill bytes before the marker belong to this segment: the marker's own 0xFF is the byte
    // before its code, and the section runs from the first fill byte.
    const uint64_t markerPosition = stream.position() - 2;
    // With FF FF D8 from position 100 the stream now stands at 103: the marker is at 101, fill is
    // 1 and the section of the SOI is 3 bytes long.
    const uint64_t fill = markerPosition - begin;
    const uint64_t parent = container.nextParentPosition();
    if (parent == FileLayoutSection::Unknown) {
        LOG_INFO(this) << "Failing: Could not place segment. " << Log::fieldName("Stream") << stream;
        return false;
    }
    std::shared_ptr<Segment> segment;
    if (code == 0xD8 || code == 0xD9) {
        const uint64_t length = fill + 2;
        if (code == 0xD8)
            segment = std::make_shared<SegmentSOI>(parent, begin, length, markerPosition);
        else
            segment = std::make_shared<SegmentEOI>(parent, begin, length, markerPosition);
    } else if (!markerHasLength(code)) {
        // A code without a length does not tell where the next segment begins, so apart from SOI,
        // EOI and SOS it ends the attempt.
        if (code != 0xDA) {
            LOG_ERROR(this) << "Invalid marker " << markerText(code);
            return false;
        }
        // No length is passed for a scan, as its end comes out of the parse. The limits therefore
        // have to be set before parseSegment runs.
        auto scan = std::make_shared<SegmentSOS>(parent, begin, markerPosition);
        // Gap sizes stay within the reach the manager gives, so that a break whose gap cannot
        // be found is not searched through the rest of the source.
        const uint64_t maxGap = std::min(FMaxFileSize, FAnalyzer->gapSearchReach());
        scan->setMaxGap(maxGap - maxGap % defragBlockSize());
        scan->setMaxEnd(FAnalyzer->maxFileSize());
        scan->setLookahead(FLookahead);
        segment = scan;
    } else {
        uint8_t field[2];
        if (!stream.consumeRawBytes(field, sizeof field)) {
            LOG_INFO(this) << "Failing: Could not read segment length. " << Log::fieldName("Stream") << stream;
            return false;
        }
        // The field counts itself but not the marker, hence the 2: a field of 00 11 without fill
        // bytes gives 17 + 2 = 19 bytes.
        const uint64_t length = fill + (uint32_t(field[0]) << 8 | field[1]) + 2;
        if (isSofMarker(code)) {
            segment = std::make_shared<SegmentSOF>(code, parent, begin, length, markerPosition);
        } else if (code == 0xC4) {
            segment = std::make_shared<SegmentDHT>(parent, begin, length, markerPosition);
        } else if (code == 0xDB) {
            segment = std::make_shared<SegmentDQT>(parent, begin, length, markerPosition);
        } else if (code >= 0xE0 && code <= 0xEF) {
            segment = std::make_shared<SegmentAPP>(code, parent, begin, length, markerPosition);
        } else {
            if (FVerbose)
                LOG_TRACE(this) << "Generic marker " << markerText(code);
            segment = std::make_shared<SegmentGeneric>(code, parent, begin, length, markerPosition);
        }
    }
    segment->setVerbose(FVerbose);
    stream.setPosition(segment->section().sourceBegin());
    const bool parsed = segment->parseSegment(stream, container);
    // Runs ahead of both checks below: the segment handed over is not yet in the container and may
    // never get there.
    if (FScanObserver && code == 0xDA)
        FScanObserver(static_cast<const SegmentSOS&>(*segment), parsed);
    if (!parsed) {
        LOG_INFO(this) << "Failing: Could not parse segment. " << Log::fieldName("Stream") << stream
                       << Log::fieldName("Result") << *segment;
        return false;
    }
    if (!container.appendSegment(segment)) {
        LOG_INFO(this) << "Failing: Could not append segment. " << Log::fieldName("Stream") << stream
                       << Log::fieldName("Result") << *segment;
        return false;
    }
    // The end of the section, not the place where the parse stopped, decides where the next marker
    // is looked for.
    stream.setPosition(segment->section().sourceEnd());
    return true;
}
