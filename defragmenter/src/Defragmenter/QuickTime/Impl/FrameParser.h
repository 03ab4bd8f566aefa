// ContentRecognition::QuickTime::FrameParser: tells whether the bytes at a presumed source
// position look like a frame of one track and sample description, with a score of how much
// structure it verified.
#pragma once

#include "defragmenter/src/Defragmenter/QuickTime/Impl/FrameInfo.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/TrackTypes.h"

#include <cstdint>
#include <memory>

namespace Log {
class ObjectDumper;
}
namespace Utils {
class DataView;
}

namespace ContentRecognition::QuickTime {

class LogicalFile;

class FrameParser {
public:
    /// source: not owned; frames are read through it.
    explicit FrameParser(Utils::DataView* source)
        : FSource(source)
    {
    }
    virtual ~FrameParser();

    /// Binds the parser to a track (index in the file's tracks) and a description key; throws
    /// std::out_of_range for a track or key that does not exist.
    virtual void bind(const std::shared_ptr<LogicalFile>& file, uint32_t trackIndex, uint32_t descriptionIndex);
    /// Whether the frame looks genuine; the score is set only with a true answer. Never throws
    /// for bad or unavailable data.
    virtual bool examineFrame(const FrameInfo& frame, uint32_t* score) = 0;
    virtual void dumpMembers(Log::ObjectDumper& dumper) const;

    uint32_t trackIndex() const { return FTrackIndex; }
    uint32_t descriptionIndex() const { return FDescriptionIndex; }

protected:
    Utils::DataView* FSource; // not owned
    std::shared_ptr<LogicalFile> FFile;
    uint32_t FTrackIndex = ~uint32_t(0);
    uint32_t FDescriptionIndex = ~uint32_t(0);
};

/// A parser for the video format, or none.
std::shared_ptr<FrameParser> createVideoFrameParser(Utils::DataView* source, EVideoFormat format);
/// A parser for the audio format, or none.
std::shared_ptr<FrameParser> createAudioFrameParser(Utils::DataView* source, EAudioFormat format);

} // namespace ContentRecognition::QuickTime
