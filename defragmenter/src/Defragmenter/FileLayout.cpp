// ContentRecognition::FileLayout.
#include "defragmenter/src/Defragmenter/FileLayout.h"

#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/ExtentSet.h"

#include <algorithm>
#include <stdexcept>

using namespace ContentRecognition;

// Keeps a file's sections in order together with the span and length they add up to, and turns
// them into source extents. Allocated extents narrow the gaps step by step until the layout is
// complete and toExtents yields the file. Before that, the known bytes or one numbered placement
// can be asked for, or the open gaps fixed at their earliest starts.
void FileLayout::insertSection(size_t index, const FileLayoutSection& section)
{
    if (index > FSections.size())
        throw std::out_of_range("FileLayout::insertSection: index past the end");
    if (FSections.empty()) {
        FSourceBegin = section.sourceBegin();
        FSourceEnd = section.sourceEnd();
        FLogicalLength = section.logicalLength();
    } else {
        // Unknown is the largest value, so min lets any known begin win, while max keeps an
        // unknown end unknown.
        FSourceBegin = std::min(FSourceBegin, section.sourceBegin());
        FSourceEnd = std::max(FSourceEnd, section.sourceEnd());
        uint64_t sum = 0;
        // The overflow builtin stores the wrapped sum even when it fails, so Unknown must be
        // assigned afterwards.
        if (FLogicalLength == Unknown || section.logicalLength() == Unknown
            || __builtin_add_overflow(FLogicalLength, section.logicalLength(), &sum))
            sum = Unknown;
        FLogicalLength = sum;
    }
    FSections.insert(FSections.begin() + std::ptrdiff_t(index), section);
}

bool FileLayout::isComplete() const
{
    return std::all_of(FSections.begin(), FSections.end(),
        [](const FileLayoutSection& section) { return section.isGapless() || section.allGapsDefined(); });
}

bool FileLayout::applyAllocatedExtent(const Utils::Extent& extent)
{
    bool improved = false;
    for (FileLayoutSection& section : FSections) {
        if (section.sourceBegin() == Unknown)
            continue;
        // The section is called before improved is tested; the other way round, sections after the
        // first improvement would never see the extent. Extents that merely touch a section do not
        // count as overlapping.
        if (extent.end() > section.sourceBegin() && extent.begin() < section.sourceEnd())
            improved = section.fixGapsFromAllocation(extent) || improved;
    }
    return improved;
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

void FileLayout::toKnownExtents(uint64_t base, Utils::ExtentSet& out) const
{
    out.clear();
    if (isComplete())
        return;
    for (const FileLayoutSection& section : FSections) {
        if (section.isGapless())
            out.append(base + section.sourceBegin(), base + section.sourceEnd());
        else if (section.allGapsDefined())
            section.toEarliestExtents(base, out);
        else
            section.toCertainExtents(base, out);
    }
}

void FileLayout::toPermutationExtents(uint64_t base, Utils::ExtentSet& out, uint64_t index) const
{
    out.clear();
    for (const FileLayoutSection& section : FSections) {
        const uint64_t count = section.permutations();
        if (section.isGapless()) {
            out.append(base + section.sourceBegin(), base + section.sourceEnd());
        } else if (count != 1 && count != Unknown) {
            // The index is read as a number with one digit per movable section. With 3 and 4
            // placements, index 7 gives the first section 7 % 3 = 1 and the second 7 / 3 = 2.
            // Sections with one placement or an unknown count use no digit.
            section.toPermutationExtents(base, out, index % count);
            index /= count;
        } else {
            section.toEarliestExtents(base, out);
        }
    }
}

uint64_t FileLayout::permutations() const
{
    uint64_t product = 1;
    for (const FileLayoutSection& section : FSections) {
        const uint64_t count = section.permutations();
        // The first test also catches a section's Unknown. A product of exactly MaxPermutations is
        // still returned.
        if (count > MaxPermutations || __builtin_mul_overflow(product, count, &product)
            || product > MaxPermutations)
            return Unknown;
    }
    return product;
}

void FileLayout::fixUndefinedGaps()
{
    for (FileLayoutSection& section : FSections) {
        if (!section.allGapsDefined())
            section.fixGapsAtEarliest();
    }
}

void FileLayout::dumpMembers(Log::ObjectDumper& dumper) const
{
    if (FSourceBegin == Unknown)
        dumper.member("SourceBegin", "Invalid");
    else
        dumper.member("FSourceBegin", FSourceBegin);
    if (FSourceEnd == Unknown)
        dumper.member("SourceEnd", "Invalid");
    else
        dumper.member("FSourceEnd", FSourceEnd);
    dumper.member("FLogicalLength", FLogicalLength);
    dumper.member("FSections", FSections);
}
