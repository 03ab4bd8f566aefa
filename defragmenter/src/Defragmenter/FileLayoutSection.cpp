// ContentRecognition::FileLayoutSection.
#include "defragmenter/src/Defragmenter/FileLayoutSection.h"

#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/ExtentSet.h"

#include <atomic>
#include <bit>

using namespace ContentRecognition;

namespace {
std::atomic<uint32_t> blockSizeValue { 16384 };
}

uint32_t ContentRecognition::defragBlockSize() { return blockSizeValue.load(std::memory_order_relaxed); }

void ContentRecognition::setDefragBlockSize(uint32_t size)
{
    if (size != 0 && !std::has_single_bit(size))
        return;
    blockSizeValue.store(std::max<uint32_t>(size, 4096), std::memory_order_relaxed);
}

void FileLayoutSectionGap::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FLength", FLength);
    if (FOffsetPossibilityBegin == FOffsetPossibilityEnd && FOffsetPossibilityBegin != Unknown) {
        dumper.member("Offset", FOffsetPossibilityBegin);
        return;
    }
    if (FOffsetPossibilityBegin == Unknown)
        dumper.member("OffsetPossibilityBegin", std::string_view("Invalid"));
    else
        dumper.member("FOffsetPossibilityBegin", FOffsetPossibilityBegin);
    if (FOffsetPossibilityEnd == Unknown)
        dumper.member("OffsetPossibilityEnd", std::string_view("Invalid"));
    else
        dumper.member("FOffsetPossibilityEnd", FOffsetPossibilityEnd);
}

FileLayoutSection::FileLayoutSection()
    : FBlockSize(defragBlockSize())
    , FGapAlignment(FBlockSize)
{
}

FileLayoutSection FileLayoutSection::fromSource(uint64_t sourceBegin, uint64_t length)
{
    FileLayoutSection section;
    if (sourceBegin == Unknown || length == Unknown || length == 0 || length > Unknown - sourceBegin)
        return section;
    section.FSourceBegin = sourceBegin;
    section.FSourceEnd = sourceBegin + length;
    section.FLogicalLength = length;
    return section;
}

FileLayoutSection FileLayoutSection::contiguous(uint64_t sourceBegin, uint64_t parentBegin, uint64_t length)
{
    if (parentBegin == Unknown)
        return FileLayoutSection();
    FileLayoutSection section = fromSource(sourceBegin, length);
    if (section.FSourceBegin != Unknown)
        section.FParentBegin = parentBegin;
    return section;
}

FileLayoutSection FileLayoutSection::openEnded(uint64_t sourceBegin, uint64_t parentBegin)
{
    FileLayoutSection section;
    if (sourceBegin == Unknown || parentBegin == Unknown)
        return section;
    section.FSourceBegin = sourceBegin;
    section.FParentBegin = parentBegin;
    return section;
}

FileLayoutSection FileLayoutSection::openEndedWithLength(uint64_t sourceBegin, uint64_t parentBegin, uint64_t length)
{
    FileLayoutSection section;
    if (sourceBegin == Unknown || parentBegin == Unknown || length == Unknown || length == 0)
        return section;
    section.FSourceBegin = sourceBegin;
    section.FParentBegin = parentBegin;
    section.FLogicalLength = length;
    return section;
}

FileLayoutSection FileLayoutSection::withGaps(
    uint64_t sourceBegin, uint64_t sourceEnd, uint64_t parentBegin, uint64_t length)
{
    FileLayoutSection section;
    if (sourceBegin == Unknown || sourceEnd == Unknown || parentBegin == Unknown || length == Unknown
        || sourceBegin >= sourceEnd || length == 0 || length >= sourceEnd - sourceBegin)
        return section;
    section.FSourceBegin = sourceBegin;
    section.FSourceEnd = sourceEnd;
    section.FParentBegin = parentBegin;
    section.FLogicalLength = length;
    return section;
}

uint64_t FileLayoutSection::parentEnd() const
{
    if (FParentBegin == Unknown || FLogicalLength == Unknown)
        return Unknown;
    return FParentBegin + FLogicalLength;
}

uint64_t FileLayoutSection::definedGapSum() const
{
    uint64_t sum = 0;
    for (const FileLayoutSectionGap& gap : FGaps)
        sum += gap.FLength;
    return sum;
}

uint64_t FileLayoutSection::definedAndUndefinedGapSum() const
{
    if (FSourceBegin == Unknown || FSourceEnd == Unknown || FParentBegin == Unknown || FLogicalLength == Unknown
        || FSourceEnd < FSourceBegin || FSourceEnd - FSourceBegin < FLogicalLength)
        return Unknown;
    return FSourceEnd - FLogicalLength - FSourceBegin;
}

uint64_t FileLayoutSection::undefinedGapSum() const
{
    const uint64_t all = definedAndUndefinedGapSum();
    return (all == Unknown ? Unknown : all) - definedGapSum();
}

void FileLayoutSection::addGap(const FileLayoutSectionGap& gap)
{
    if (gap.FLength == 0 || gap.FOffsetPossibilityBegin == Unknown || gap.FOffsetPossibilityEnd == Unknown
        || gap.FOffsetPossibilityBegin > gap.FOffsetPossibilityEnd)
        return;
    for (auto it = FGaps.begin(); it != FGaps.end(); ++it) {
        if (it->FOffsetPossibilityBegin < gap.FOffsetPossibilityBegin) {
            if (it->FOffsetPossibilityBegin + it->FLength >= gap.FOffsetPossibilityBegin)
                return;
            continue;
        }
        if (it->FOffsetPossibilityBegin <= gap.FOffsetPossibilityEnd + gap.FLength)
            return;
        FGaps.insert(it, gap);
        return;
    }
    FGaps.push_back(gap);
}

void FileLayoutSection::setSourceEnd(uint64_t end)
{
    if (end == Unknown)
        return;
    FSourceEnd = end;
    FLogicalLength = end - FSourceBegin - definedGapSum();
}

void FileLayoutSection::setSourceEndOnly(uint64_t end)
{
    if (end != Unknown)
        FSourceEnd = end;
}

void FileLayoutSection::setParentBegin(uint64_t value)
{
    if (value != Unknown)
        FParentBegin = value;
}

void FileLayoutSection::setGapAlignment(uint32_t alignment)
{
    if (alignment == 0)
        return;
    FGapAlignment = alignment;
    for (FileLayoutSectionGap& gap : FGaps) {
        const uint64_t begin = gap.FOffsetPossibilityBegin;
        gap.FOffsetPossibilityBegin = (begin + alignment - 1) / alignment * alignment;
        gap.FOffsetPossibilityEnd = gap.FOffsetPossibilityEnd / alignment * alignment;
    }
}

uint32_t FileLayoutSection::bestGapAlignment(uint32_t alignment) const
{
    for (const FileLayoutSectionGap& gap : FGaps) {
        while (alignment > 1
            && (gap.FOffsetPossibilityBegin + alignment - 1) / alignment * alignment > gap.FOffsetPossibilityEnd)
            alignment /= 2;
        while (alignment > 1 && gap.FOffsetPossibilityEnd / alignment * alignment < gap.FOffsetPossibilityBegin)
            alignment /= 2;
        uint32_t t = 1;
        if (gap.FLength != 0)
            t = uint32_t(std::min<uint64_t>(uint64_t(1) << std::countr_zero(gap.FLength), uint64_t(1) << 31));
        if (t < alignment)
            alignment = t;
    }
    return alignment;
}

bool FileLayoutSection::allGapsDefined() const
{
    for (const FileLayoutSectionGap& gap : FGaps)
        if (!gap.isDefined())
            return false;
    return true;
}

bool FileLayoutSection::isGapless() const
{
    return FSourceBegin != Unknown && FSourceEnd != Unknown && FSourceEnd >= FSourceBegin
        && FSourceEnd - FSourceBegin == FLogicalLength;
}

bool FileLayoutSection::gapsAccountedFor() const { return definedAndUndefinedGapSum() == definedGapSum(); }

uint64_t FileLayoutSection::permutations() const
{
    uint64_t product = 1;
    for (const FileLayoutSectionGap& gap : FGaps) {
        uint64_t count = 1;
        if (gap.FOffsetPossibilityBegin != Unknown && gap.FOffsetPossibilityEnd != Unknown)
            count = (gap.FOffsetPossibilityEnd - gap.FOffsetPossibilityBegin + FGapAlignment) / FGapAlignment;
        if (count != 0 && product > 0x100000000ull / count)
            return Unknown;
        product *= count;
        if (product > 0x100000000ull)
            return Unknown;
    }
    return product;
}

void FileLayoutSection::fixGapsAtEarliest()
{
    for (FileLayoutSectionGap& gap : FGaps)
        gap.FOffsetPossibilityEnd = gap.FOffsetPossibilityBegin;
}

void FileLayoutSection::toEarliestExtents(uint64_t base, Utils::ExtentSet& out) const
{
    if (FSourceBegin == Unknown || FSourceEnd == Unknown || FSourceBegin >= FSourceEnd)
        return;
    uint64_t cursor = FSourceBegin;
    for (const FileLayoutSectionGap& gap : FGaps) {
        if (cursor >= FSourceEnd)
            return;
        if (cursor < gap.FOffsetPossibilityBegin)
            out.append(base + cursor, base + std::min(gap.FOffsetPossibilityBegin, FSourceEnd));
        cursor = std::max(cursor, gap.FOffsetPossibilityBegin + gap.FLength);
    }
    if (cursor < FSourceEnd)
        out.append(base + cursor, base + FSourceEnd);
}

void FileLayoutSection::dumpMembers(Log::ObjectDumper& dumper) const
{
    const auto known = [&](std::string_view name, std::string_view invalidName, uint64_t value) {
        if (value == Unknown)
            dumper.member(invalidName, std::string_view("Invalid"));
        else
            dumper.member(name, value);
    };
    known("FParentBegin", "ParentBegin", FParentBegin);
    known("ParentEnd", "ParentEnd", parentEnd());
    dumper.member("FLogicalLength", FLogicalLength);
    dumper.member("FSourceBegin", FSourceBegin);
    known("FSourceEnd", "SourceEnd", FSourceEnd);
    dumper.member("Permutations", permutations());
    dumper.member("FGapAlignment", FGapAlignment);
    dumper.member("DefinedGapSum", definedGapSum());
    if (FParentBegin == Unknown || FSourceBegin == Unknown || FSourceEnd == Unknown) {
        dumper.member("DefinedAndUndefinedGapSum", std::string_view("Invalid"));
        dumper.member("UndefinedGapSum", std::string_view("Invalid"));
    } else {
        dumper.member("UndefinedGapSum", undefinedGapSum());
        dumper.member("DefinedAndUndefinedGapSum", definedAndUndefinedGapSum());
    }
    dumper.member("FGaps", FGaps);
}
