// ContentRecognition::FileLayoutSectionGap.
#include "defragmenter/src/Defragmenter/FileLayoutSectionGap.h"

#include "foundation/src/Log/ObjectDumper.h"

using namespace ContentRecognition;

// Reports a gap to the dumper, reducing its range to one offset as soon as the start is settled.
void FileLayoutSectionGap::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FLength", FLength);
    if (isDefined()) {
        dumper.member("Offset", FOffsetPossibilityBegin);
        return;
    }
    // Two unknown bounds are equal too, but isDefined excludes them, so they arrive here and each
    // is tested separately.
    if (FOffsetPossibilityBegin == Unknown)
        dumper.member("OffsetPossibilityBegin", "Invalid");
    else
        dumper.member("FOffsetPossibilityBegin", FOffsetPossibilityBegin);
    if (FOffsetPossibilityEnd == Unknown)
        dumper.member("OffsetPossibilityEnd", "Invalid");
    else
        dumper.member("FOffsetPossibilityEnd", FOffsetPossibilityEnd);
}
