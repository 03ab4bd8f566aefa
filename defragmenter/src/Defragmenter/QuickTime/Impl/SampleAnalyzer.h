// ContentRecognition::QuickTime::SampleAnalyzer: checks the frames of an mdat against the
// sample tables of the moov, and where frames do not fit, finds the gaps of foreign data that
// bring the following frames back into line.
#pragma once

#include "defragmenter/src/Defragmenter/FileLayoutSectionGap.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Log {
class ObjectDumper;
}
namespace Utils {
class DataView;
}
namespace ContentRecognition {
class FileLayoutSection;
}

namespace ContentRecognition::QuickTime {

class FrameIterator;
class FrameParser;
class LogicalFile;

enum ESampleAnalyzerResult : uint32_t { SamplesOk = 0, SamplesIncorrect = 1, UnableToEvaluate = 2 };

/// "SamplesOk", ...; any other value as "(ESampleAnalyzerResult) " and its number.
std::string sampleAnalyzerResultText(ESampleAnalyzerResult result);

class SampleAnalyzer {
public:
    /// source: not owned (the reassembly analyzer, a view from the file's header position).
    SampleAnalyzer(Utils::DataView* source, const std::shared_ptr<LogicalFile>& file, bool verbose);

    /// Builds a parser per supported sample description and selects their samples.
    void initialize();
    bool isInitialized() const { return FInitialized; }

    /// Examines every selected frame with the mdat's logical position parentBegin at
    /// sourceBegin. initialMatches counts the frames accepted before the first rejected one.
    ESampleAnalyzerResult validateSamples(uint64_t parentBegin, uint64_t sourceBegin, uint32_t* initialMatches);
    /// Places every frame of the section, adding a gap wherever the frames break. False when a
    /// break cannot be bridged, the section has no known place, or nothing can be examined.
    bool defragmentMdat(FileLayoutSection& section);
    /// The gap at the iterator's failing frame; on success the iterator is one frame on.
    bool determineGap(FrameIterator& iterator, FileLayoutSection& section, uint64_t available, FileLayoutSectionGap& gap);
    /// Whether the frames from q on fit with the shift (a score of 10, 5 frames or the end).
    bool confirmGap(const FrameIterator& q, uint64_t shift);

    bool isVerbose() const { return FVerbose; }
    /// Longer gaps are not tried (all ones: any that fits the section's room).
    void setGapReach(uint64_t reach) { FGapReach = reach; }
    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    FrameParser* parserFor(const FrameIterator& iterator) const;

    Utils::DataView* FSource; // not owned
    std::shared_ptr<LogicalFile> FFile;
    std::map<uint32_t, std::map<uint32_t, std::shared_ptr<FrameParser>>> FParsers;
    bool FInitialized = false;
    bool FVerbose;
    uint64_t FGapReach = ~uint64_t(0);
};

} // namespace ContentRecognition::QuickTime
