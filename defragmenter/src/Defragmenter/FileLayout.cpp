// ContentRecognition::FileLayout.
#include "defragmenter/src/Defragmenter/FileLayout.h"

#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/ExtentSet.h"

using namespace ContentRecognition;

void FileLayout::insertSection(size_t index, const FileLayoutSection& section)
{
    if (FSections.empty()) {
        FSourceBegin = section.sourceBegin();
        FSourceEnd = section.sourceEnd();
        FLogicalLength = section.logicalLength();
    } else {
        FSourceBegin = std::min(FSourceBegin, section.sourceBegin());
        FSourceEnd = std::max(FSourceEnd, section.sourceEnd());
        FLogicalLength += section.logicalLength();
    }
    FSections.insert(FSections.begin() + std::min(index, FSections.size()), section);
}

void FileLayout::clear() { *this = FileLayout(); }

bool FileLayout::isComplete() const
{
    for (const FileLayoutSection& section : FSections)
        if (!section.isGapless() && !section.allGapsDefined())
            return false;
    return true;
}

void FileLayout::toExtents(uint64_t base, Utils::ExtentSet& out) const
{
    out.clear();
    if (!isComplete())
        return;
    for (const FileLayoutSection& section : FSections) {
        if (section.isGapless())
            out.append(base + section.sourceBegin(), base + section.sourceEnd());
        else
            section.toEarliestExtents(base, out);
    }
}

void FileLayout::dumpMembers(Log::ObjectDumper& dumper) const
{
    if (FSourceBegin == Unknown)
        dumper.member("SourceBegin", std::string_view("Invalid"));
    else
        dumper.member("FSourceBegin", FSourceBegin);
    if (FSourceEnd == Unknown)
        dumper.member("SourceEnd", std::string_view("Invalid"));
    else
        dumper.member("FSourceEnd", FSourceEnd);
    dumper.member("FLogicalLength", FLogicalLength);
    dumper.member("FSections", FSections);
}
