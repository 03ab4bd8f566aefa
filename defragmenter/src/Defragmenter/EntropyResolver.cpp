// ContentRecognition::EntropyResolver.
#include "defragmenter/src/Defragmenter/EntropyResolver.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/DataView.h"
#include "foundation/src/Utils/ExtentSet.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ostream>

using namespace ContentRecognition;
using Log::fieldName;

namespace {

// Places a layout's open gaps by comparing the byte entropy of blocks. A layout is resolved
// section by section and a section gap by gap in source order, since the file data collected
// before a gap is the yardstick for that gap. The blocks just before it give an accepted range,
// the blocks of its window are measured against that range, and a run of outliers as long as the
// gap fixes its position. Gaps that cannot be judged are passed on open, while failed reads and
// inconsistent positions end the work with an error. The bytes come through one reused block
// buffer, filled in pieces of at most MaxPiece bytes.
constexpr uint32_t MaxPiece = 16384;

/// Entropy values in a log line, "[(list:n) v1 v2 ...]" as the dumps write lists.
struct ValueList {
    // A reference, not a copy: the vector must outlive the list, which holds here because each
    // list is a temporary inside one log statement.
    const std::vector<double>& values;
};

std::ostream& operator<<(std::ostream& out, const ValueList& list)
{
    Log::ObjectDumper dumper(out);
    dumper.write(list.values);
    return out;
}

} // namespace

EntropyResolver::EntropyValueStat EntropyResolver::EntropyValueStat::of(const std::vector<double>& values)
{
    EntropyValueStat stat;
    // Without this return the minimum of an empty list would be dereferenced and the mean divided
    // by zero.
    if (values.empty())
        return stat;
    stat.Min = *std::min_element(values.begin(), values.end());
    stat.Max = *std::max_element(values.begin(), values.end());
    double sum = 0;
    for (const double value : values)
        sum += value;
    stat.Mean = sum / double(values.size());
    // The distance from the mean to the farther extreme widens the range on both sides. Values
    // 7.8, 7.9 and 8.0 have mean 7.9 and deviation 0.1, so 7.69 to 8.11 is accepted. The steadier
    // the prefix, the narrower the range.
    stat.MaxDeviation = std::max(stat.Mean - stat.Min, stat.Max - stat.Mean);
    stat.MinAcceptable = stat.Min - 1.1 * stat.MaxDeviation;
    stat.MaxAcceptable = stat.Max + 1.1 * stat.MaxDeviation;
    return stat;
}

void EntropyResolver::EntropyValueStat::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("Min", Min);
    dumper.member("Max", Max);
    dumper.member("Mean", Mean);
    dumper.member("MaxDeviation", MaxDeviation);
    dumper.member("MinAcceptable", MinAcceptable);
    dumper.member("MaxAcceptable", MaxAcceptable);
}

double EntropyResolver::blockEntropy(const uint8_t* bytes, size_t length)
{
    if (length == 0)
        return 0;
    std::array<uint64_t, 256> counts {};
    for (size_t i = 0; i < length; ++i)
        ++counts[bytes[i]];
    double entropy = 0;
    const double total = double(length);
    for (const uint64_t count : counts) {
        // Absent byte values must be skipped: log2(0) is minus infinity, and zero times that would
        // turn the whole sum into NaN. Two byte values in equal shares give 1 bit, all 256 in
        // equal shares give 8.
        if (count == 0)
            continue;
        const double p = double(count) / total;
        entropy -= p * std::log2(p);
    }
    return entropy;
}

EntropyResolver::EntropyResolver(Utils::DataView& view)
    : FView(view)
{
}

EntropyResolver::EResolveResult EntropyResolver::resolveLayout(const FileLayout& layout, FileLayout& out)
{
    out = FileLayout();
    EResolveResult result = rrResolved;
    for (const FileLayoutSection& section : layout.sections()) {
        // Sections with nothing left to place are copied without reading any data. One open
        // section makes the whole result rrOpen, and later resolved sections do not reset it.
        if (section.allGapsDefined()) {
            out.appendSection(section);
            continue;
        }
        FileLayoutSection resolved;
        const EResolveResult sectionResult = resolveSection(section, resolved);
        if (sectionResult == rrError)
            return rrError;
        out.appendSection(resolved);
        if (sectionResult == rrOpen)
            result = rrOpen;
    }
    return result;
}

EntropyResolver::EResolveResult EntropyResolver::resolveSection(
    const FileLayoutSection& section, FileLayoutSection& out)
{
    constexpr uint64_t Unknown = FileLayoutSection::Unknown;
    const uint64_t unit = section.gapAlignment();
    out = FileLayoutSection::withGaps(
        section.sourceBegin(), section.sourceEnd(), section.parentBegin(), section.logicalLength());
    // The resolved gaps keep the section's alignment, so that their placements are counted in
    // the same steps.
    out.setGapAlignment(section.gapAlignment());
    if (unit == 0 || section.sourceBegin() == Unknown)
        return rrError;

    std::vector<uint8_t> buffer(unit);
    uint64_t cursor = section.sourceBegin();
    // These are the view extents of the file data found so far in this section, with
    // iterPosInSection as their total length. Both must grow together, because prefix blocks are
    // addressed by position in the section and then mapped through the extents.
    Utils::ExtentSet sectionExtentsInView;
    uint64_t iterPosInSection = 0;
    EResolveResult result = rrResolved;

    for (const FileLayoutSectionGap& gap : section.gaps()) {
        const uint64_t begin = gap.FOffsetPossibilityBegin;
        const uint64_t end = gap.FOffsetPossibilityEnd;
        if (begin > cursor) {
            sectionExtentsInView.append(cursor, begin);
            iterPosInSection += begin - cursor;
            if (sectionExtentsInView.sum() != iterPosInSection) {
                LOG_ERROR(this) << "Mismatching sums: " << fieldName("IterPosInSection") << iterPosInSection
                                << fieldName("SectionExtentsInView") << sectionExtentsInView;
                return rrError;
            }
        }
        if (gap.isDefined()) {
            out.addGap(gap);
            cursor = begin + gap.FLength;
            continue;
        }
        // Gap and movability must both be whole blocks, since the search below can only place a
        // gap on block steps counted from its earliest start.
        if (gap.FLength % unit != 0) {
            LOG_ERROR(this) << "Gap not divisible by block size. " << fieldName("BlockSize") << unit
                            << fieldName("SourceSectionGap") << gap;
            return rrError;
        }
        if ((end - begin) % unit != 0) {
            LOG_ERROR(this) << "Gap Movability not divisble by block size. " << fieldName("BlockSize") << unit
                            << fieldName("SourceSectionGap") << gap;
            return rrError;
        }

        // The window covers every placement, from the earliest start to the end of the gap at its
        // latest start. With 4096-byte blocks, starts from 40960 to 61440 and a gap of 8192, that
        // is 5 + 2 = 7 blocks.
        const uint64_t gapBlocks = gap.FLength / unit;
        const uint64_t fullWindowBlocks = (end - begin) / unit + gapBlocks;
        // A window longer than the reach is read only that far: the gap's data need not lie
        // in the read cache, and reading a whole device's worth for one gap is no option.
        const uint64_t windowBlocks = std::min(fullWindowBlocks, FGapReach / unit);
        const bool cut = windowBlocks < fullWindowBlocks;
        if (cut && FVerbose)
            LOG_TRACE(this) << "Gap window cut at the reach: " << fieldName("SourceSectionGap") << gap
                            << fieldName("GapReach") << FGapReach;
        // As many prefix blocks as the window has, but at least DefaultPrefixBlocks and at most
        // the whole blocks available. A window of 5 with 20 blocks available takes 8; a window of
        // 30 takes all 20.
        const uint64_t prefixBlocks
            = std::min(std::max(windowBlocks, DefaultPrefixBlocks), iterPosInSection / unit);
        if (prefixBlocks < MinPrefixBlocks) {
            LOG_WARNING(this) << "Not enough prefix blocks for entropy evaluation. "
                              << fieldName("PrefixBlocksToAnalyze") << prefixBlocks
                              << fieldName("SourceSectionGap") << gap << fieldName("SourceSection")
                              << section;
            // Too little data is no error: the gap stays as it was, and the cursor moves on as if
            // it lay at its earliest start, so that later gaps are still tried.
            out.addGap(gap);
            result = rrOpen;
            cursor = begin + gap.FLength;
            continue;
        }

        std::vector<double> prefixValues;
        prefixValues.reserve(prefixBlocks);
        for (uint64_t j = 0; j < prefixBlocks; ++j) {
            // Prefix blocks are counted back from the gap, not forward from the section's start.
            // At position 40960 with 8 blocks of 4096, they start at 8192, 12288 and so on up to
            // 36864. The subtraction cannot go below zero, because prefixBlocks is at most
            // iterPosInSection / unit.
            const uint64_t first = iterPosInSection - prefixBlocks * unit + j * unit;
            const Utils::Extent prefixExtentInSection(first, first + unit);
            Utils::ExtentSet prefixExtentsInView;
            if (!Utils::mapExtentRange(prefixExtentInSection, sectionExtentsInView, prefixExtentsInView)) {
                LOG_WARNING(this) << "Could not map section range to view range. "
                                  << fieldName("PrefixExtentInSection") << prefixExtentInSection
                                  << fieldName("PrefixExtentsInView") << prefixExtentsInView;
                return rrError;
            }
            if (!fillBuffer(buffer, prefixExtentsInView)) {
                LOG_WARNING(this) << "Could not read prefix data block. "
                                  << fieldName("PrefixExtentInSection") << prefixExtentInSection
                                  << fieldName("PrefixExtentsInView") << prefixExtentsInView;
                return rrError;
            }
            prefixValues.push_back(blockEntropy(buffer.data(), buffer.size()));
        }

        std::vector<double> gapValues;
        gapValues.reserve(windowBlocks);
        for (uint64_t k = 0; k < windowBlocks; ++k) {
            Utils::ExtentSet gapBlockExtent;
            // Window blocks are plain view offsets from the earliest start and need no mapping,
            // unlike the prefix, whose blocks may be spread over several extents.
            gapBlockExtent.append(begin + k * unit, begin + (k + 1) * unit);
            if (!fillBuffer(buffer, gapBlockExtent)) {
                LOG_WARNING(this) << "Could not read gap block data. " << fieldName("GapBlockExtent")
                                  << gapBlockExtent.front();
                return rrError;
            }
            gapValues.push_back(blockEntropy(buffer.data(), buffer.size()));
        }

        const EntropyValueStat stat = EntropyValueStat::of(prefixValues);
        if (FVerbose) {
            LOG_TRACE(this) << "Prefix entropy: " << fieldName("PrefixEntropyValues")
                            << ValueList { prefixValues } << fieldName("PrefixStat") << stat;
            LOG_TRACE(this) << "Gap entropy: " << fieldName("GapEntropyValues") << ValueList { gapValues };
        }

        // Runs end where the values change between in and out of range; the first run out of
        // range of exactly the gap's length is the gap.
        uint64_t placedBlock = Unknown;
        // Starting in range lets a gap begin at block 0, as an outlier there opens a run at once.
        // For a gap of 2 blocks and the values in, out, out, in, the run opens at 1 and closes at
        // 3, so the gap is placed at block 1. Three outliers in a row would not match, and the
        // search would go on.
        uint64_t runStart = 0;
        bool inRange = true;
        for (uint64_t k = 0; k <= gapValues.size() && placedBlock == Unknown; ++k) {
            // The window's end closes a run, unless the window was cut.
            if (k == gapValues.size() && cut)
                break;
            // At the index past the last value the opposite state is assumed, which closes a run
            // still open there. The test must come before gapValues[k], which would read past the
            // end.
            const bool valueInRange = k == gapValues.size() ? !inRange : stat.accepts(gapValues[k]);
            if (valueInRange == inRange)
                continue;
            if (!inRange && k - runStart == gapBlocks)
                placedBlock = runStart;
            inRange = valueInRange;
            runStart = k;
        }

        if (placedBlock == Unknown) {
            if (FVerbose)
                LOG_TRACE(this) << "Couldn't define gap from entropy:" << fieldName("SourceSectionGap") << gap
                                << fieldName("PrefixEntropyValues") << ValueList { prefixValues }
                                << fieldName("GapEntropyValues") << ValueList { gapValues }
                                << fieldName("PrefixStat") << stat;
            out.addGap(gap);
            result = rrOpen;
            cursor = begin + gap.FLength;
            continue;
        }
        // A matching run ends inside the window, so this start is never later than the gap's
        // latest one. Block 1 of a window at 40960 with 4096-byte blocks gives 45056.
        const auto defined = FileLayoutSectionGap::defined(gapBlocks * unit, begin + placedBlock * unit);
        if (FVerbose)
            LOG_TRACE(this) << "Defined gap from entropy: " << fieldName("Gap") << defined
                            << fieldName("SourceSectionGap") << gap << fieldName("PrefixEntropyValues")
                            << ValueList { prefixValues } << fieldName("GapEntropyValues")
                            << ValueList { gapValues } << fieldName("PrefixStat") << stat;
        out.addGap(defined);
        cursor = defined.FOffsetPossibilityBegin + defined.FLength;
    }
    return result;
}

bool EntropyResolver::fillBuffer(std::vector<uint8_t>& buffer, const Utils::ExtentSet& extents)
{
    // A size mismatch is refused before any copying, since the loop below writes as many bytes as
    // the extents hold and would overrun a smaller buffer.
    if (buffer.size() != extents.sum()) {
        LOG_WARNING(this) << "Buffer not sized to match extents. " << fieldName("BufferSize") << buffer.size()
                          << fieldName("ExtentsInView") << extents;
        return false;
    }
    size_t filled = 0;
    for (const Utils::Extent& extent : extents) {
        for (uint64_t at = extent.begin(); at < extent.end();) {
            // Pieces also end at the view's span borders, where a view serves no joined bytes.
            uint64_t pieceEnd = std::min(extent.end(), at + MaxPiece);
            if (const uint32_t span = FView.maxSpan(); span != 0) {
                const uint64_t spanEnd = FView.spanStart(at) + span;
                // The first comparison keeps a piece from becoming empty or negative, so the loop
                // always advances. If the span around offset 10000 starts at 8192 and is 4096
                // long, the piece ends at 12288 and has 2288 bytes.
                if (spanEnd > at && spanEnd < pieceEnd)
                    pieceEnd = spanEnd;
            }
            const auto piece = uint32_t(pieceEnd - at);
            const uint8_t* bytes = FView.data(at, piece);
            // Pieces copied earlier stay in the buffer, so its content is of use only when the
            // result is true.
            if (!bytes)
                return false;
            std::memcpy(buffer.data() + filled, bytes, piece);
            filled += piece;
            at += piece;
        }
    }
    return true;
}

void EntropyResolver::dumpMembers(Log::ObjectDumper& dumper) const { dumper.member("Verbose", FVerbose); }
