// ContentRecognition::Jpeg::JpegContainer: one JPEG image as read from the source, its segments
// from SOI to EOI in order, under the order rules of a baseline single-scan image.
#pragma once

#include "defragmenter/src/Defragmenter/FileLayout.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/Segment.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Log {
class ObjectDumper;
}

namespace ContentRecognition::Jpeg {

class JpegContainer {
public:
    /// start: where the image begins in the reassembled file.
    explicit JpegContainer(uint64_t start)
        : FStart(start)
    {
    }

    void setVerbose(bool verbose) { FVerbose = verbose; }
    /// Refuses, with its log line, a segment after EOI, anything before SOI, a second SOI,
    /// frame header or scan.
    bool appendSegment(const std::shared_ptr<Segment>& segment);
    /// Where the next segment begins in the reassembled file; unknown (all ones) after a
    /// segment whose end is open.
    uint64_t nextParentPosition() const;
    bool isComplete() const;
    std::shared_ptr<Segment> findSof() const;
    /// The n-th DHT segment, from 0.
    std::shared_ptr<Segment> findDht(uint32_t n) const;
    std::shared_ptr<Segment> findSos() const;
    FileLayout layout() const;
    bool hasGaps() const;
    const std::vector<std::shared_ptr<Segment>>& segments() const { return FSegments; }

    /// "FSegments".
    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    bool FVerbose = false;
    std::vector<std::shared_ptr<Segment>> FSegments;
    uint64_t FStart;
};

} // namespace ContentRecognition::Jpeg
