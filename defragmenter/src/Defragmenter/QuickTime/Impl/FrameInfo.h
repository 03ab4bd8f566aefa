// ContentRecognition::QuickTime::FrameInfo: one frame (sample) as the frame parsers examine it:
// its presumed place in the source, its size and its indices.
#pragma once

#include <cstdint>

namespace Log {
class ObjectDumper;
}

namespace ContentRecognition::QuickTime {

struct FrameInfo {
    uint64_t OffsetInSource = 0; // analyzer coordinates
    uint32_t Size = 0;
    uint64_t FrameIndexInFile = 0;
    uint64_t FrameIndexInTrack = 0;
    uint64_t FrameIndexInTrackAndDescription = 0;

    void dumpMembers(Log::ObjectDumper& dumper) const;
};

} // namespace ContentRecognition::QuickTime
