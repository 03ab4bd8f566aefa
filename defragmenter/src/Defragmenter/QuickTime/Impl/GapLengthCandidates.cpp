// ContentRecognition::QuickTime::GapLengthCandidates.
#include "defragmenter/src/Defragmenter/QuickTime/Impl/GapLengthCandidates.h"

#include "defragmenter/src/Defragmenter/DefragBlockSize.h"
#include "defragmenter/src/Defragmenter/FileLayoutSection.h"

#include <algorithm>

using namespace ContentRecognition::QuickTime;

// Yields trial gap lengths around a starting length by switching between a window that moves up
// and one that moves down. init() places both windows next to the start; next() drains one, moves
// it further out and turns to the other. With step 4, window 8, start 20 and remaining space 40
// the values are 20, 24, 12, 16, 28, 32, 4, 8, 36, 40.
GapLengthCandidates::GapLengthCandidates(const FileLayoutSection& section, uint64_t available)
    : FStep(ContentRecognition::defragBlockSize())
    , FWindow(WindowLength)
{
    const uint64_t defined = section.definedGapSum();
    FRemaining = available >= defined ? available - defined : 0;
    init(section.gaps().empty() ? FStep : section.gaps().back().FLength);
}

GapLengthCandidates::GapLengthCandidates(uint64_t step, uint64_t window, uint64_t start, uint64_t remaining)
    : FStep(std::max<uint64_t>(step, 1))
    , FWindow(std::max<uint64_t>(window, 1))
    , FRemaining(remaining)
{
    init(start);
}

void GapLengthCandidates::init(uint64_t start)
{
    const uint64_t p = std::min(start, FRemaining);
    const uint64_t blocks = FRemaining / FStep + 1;
    // The limit is the first multiple of the step above the remaining space, so 10000 with a step
    // of 4096 gives 12288; it saturates where the product would overflow.
    FLimit = blocks > ~uint64_t(0) / FStep ? ~uint64_t(0) : blocks * FStep;
    FForwardBegin = p;
    FForwardEnd = std::min(p + std::min(FWindow, FLimit - std::min(p, FLimit)), FLimit);
    FForwardNext = FForwardBegin;
    FForwardDone = FForwardBegin >= FLimit;
    FBackwardEnd = p;
    // The lowest window starts at one step rather than at 0, since a gap of no length is no
    // candidate.
    FBackwardBegin = p >= FStep + FWindow ? p - FWindow : FStep;
    FBackwardNext = FBackwardBegin;
    FBackwardDone = FBackwardBegin >= FBackwardEnd;
}

bool GapLengthCandidates::next(uint64_t& value)
{
    while (!FEnded) {
        if (FForwardDone && FBackwardDone) {
            FEnded = true;
            break;
        }
        if (FForwardTurn && !FForwardDone) {
            if (FForwardNext < FForwardEnd) {
                value = FForwardNext;
                FForwardNext += FStep;
            } else {
                FForwardTurn = false;
                FForwardBegin = FForwardEnd;
                FForwardEnd = FForwardBegin + std::min(FWindow, FLimit - FForwardBegin);
                FForwardNext = FForwardBegin;
                FForwardDone = FForwardBegin >= FLimit;
                continue;
            }
        } else if (!FForwardTurn && !FBackwardDone) {
            if (FBackwardNext < FBackwardEnd) {
                value = FBackwardNext;
                FBackwardNext += FStep;
            } else {
                FForwardTurn = true;
                FBackwardEnd = FBackwardBegin;
                FBackwardBegin = FBackwardEnd >= FStep + FWindow ? FBackwardEnd - FWindow : FStep;
                FBackwardNext = FBackwardBegin;
                FBackwardDone = FBackwardBegin >= FBackwardEnd;
                continue;
            }
        } else {
            FForwardTurn = !FForwardTurn;
            continue;
        }
        // Zero comes up when the start is 0 or was clamped to a remaining space of 0; it ends the
        // search for good.
        if (value == 0) {
            FEnded = true;
            break;
        }
        return true;
    }
    return false;
}
