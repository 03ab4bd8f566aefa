// ContentRecognition::QuickTime::GapLengthCandidates: the gap lengths to try for one break in
// an mdat, in whole blocks, alternating between windows above and below the length of the
// previous gap, so that lengths near it come first. Nothing is allocated per candidate.
#pragma once

#include <cstdint>

namespace ContentRecognition {
class FileLayoutSection;
}

namespace ContentRecognition::QuickTime {

class GapLengthCandidates {
public:
    static constexpr uint64_t WindowLength = 1048576;

    /// For the section's next gap, with `available` foreign bytes the section can hold.
    GapLengthCandidates(const FileLayoutSection& section, uint64_t available);
    /// The generator itself: step S, window W, start P, remaining space R.
    GapLengthCandidates(uint64_t step, uint64_t window, uint64_t start, uint64_t remaining);

    /// The next candidate; false when there is none left.
    bool next(uint64_t& value);

private:
    void init(uint64_t start);

    uint64_t FStep;
    uint64_t FWindow;
    uint64_t FRemaining;
    uint64_t FLimit = 0; // no candidate reaches it
    uint64_t FForwardBegin = 0; // the current forward window [begin, end)
    uint64_t FForwardEnd = 0;
    uint64_t FForwardNext = 0;
    uint64_t FBackwardBegin = 0; // the current backward window
    uint64_t FBackwardEnd = 0;
    uint64_t FBackwardNext = 0;
    bool FForwardDone = false;
    bool FBackwardDone = false;
    bool FForwardTurn = true;
    bool FEnded = false;
};

} // namespace ContentRecognition::QuickTime
