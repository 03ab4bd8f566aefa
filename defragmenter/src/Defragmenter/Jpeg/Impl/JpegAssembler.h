// ContentRecognition::Jpeg::JpegAssembler: one assembly run over a reassembly analyzer's view:
// reads the file segment by segment from the header on, lets the scan segments find and bridge
// gaps, and collects the complete images into a JpegFile.
#pragma once

#include "defragmenter/src/Defragmenter/Jpeg/Impl/JpegContainer.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/JpegFile.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Log {
class ObjectDumper;
}

namespace ContentRecognition {
class DefragContentAnalyzer;
}

namespace ContentRecognition::Jpeg {

class JpegByteStream;
class SegmentSOS;

class JpegAssembler {
public:
    /// analyzer: read as the data view (not owned).
    JpegAssembler(DefragContentAnalyzer& analyzer, bool verbose);

    /// The file, or none when no image was completed.
    std::shared_ptr<JpegFile> assembleFile();
    std::shared_ptr<JpegContainer> createContainer(JpegByteStream& stream, uint64_t start);
    bool tryCreateSegment(JpegByteStream& stream, JpegContainer& container);
    bool createSegmentInContainer(JpegByteStream& stream, JpegContainer& container);

    /// Off: the scans decode without the look-ahead (the reference the tests compare with).
    void setLookahead(bool on) { FLookahead = on; }
    /// Called with every scan segment once its parse has ended, whatever its result.
    void setScanObserver(std::function<void(const SegmentSOS&, bool parsed)> observer) { FScanObserver = std::move(observer); }

    /// No members of its own.
    void dumpMembers(Log::ObjectDumper&) const { }

private:
    bool FVerbose;
    DefragContentAnalyzer* FAnalyzer; // not owned
    uint64_t FMaxFileSize;
    bool FLookahead = true;
    std::function<void(const SegmentSOS&, bool)> FScanObserver;
};

} // namespace ContentRecognition::Jpeg
