// ContentRecognition::EntropyResolver: places open gaps of a layout from the data itself.
// Compressed picture and video data has a steady byte entropy; the run of blocks in a gap's
// window whose entropy leaves the range of the file's data just before the gap, and whose
// length is exactly the gap's, is taken as the gap.
#pragma once

#include "defragmenter/src/Defragmenter/FileLayout.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Log {
class ObjectDumper;
}

namespace Utils {
class DataView;
class ExtentSet;
}

namespace ContentRecognition {

class EntropyResolver {
public:
    /// At least this many blocks of the file's data before a gap are needed.
    static constexpr uint64_t MinPrefixBlocks = 3;
    /// A gap window shorter than this many blocks is judged against this many prefix blocks.
    static constexpr uint64_t DefaultPrefixBlocks = 8;

    /// The range of entropy values that counts as the file's own data.
    struct EntropyValueStat {
        double Min = 0;
        double Max = 0;
        double Mean = 0;
        double MaxDeviation = 0;
        double MinAcceptable = 0;
        double MaxAcceptable = 0;

        /// All zero for no values.
        static EntropyValueStat of(const std::vector<double>& values);
        bool accepts(double value) const { return MinAcceptable <= value && value <= MaxAcceptable; }
        void dumpMembers(Log::ObjectDumper& dumper) const;
    };

    enum EResolveResult : int32_t {
        /// Every gap is defined.
        rrResolved = 0,
        /// At least one gap stays open.
        rrOpen = 1,
        /// An error stopped the work; the output must be discarded.
        rrError = 2,
    };

    /// Shannon entropy in bits per byte of the bytes (0 for none).
    static double blockEntropy(const uint8_t* bytes, size_t length);

    /// view: the coordinates of the layouts (the analyzer, whose offset 0 is the file's header);
    /// not owned.
    explicit EntropyResolver(Utils::DataView& view);

    void setVerbose(bool verbose) { FVerbose = verbose; }
    bool isVerbose() const { return FVerbose; }
    /// How much of a gap's window is read, from its earliest placement on (all ones: all of
    /// it). Runs are looked for in what is read; a run that reaches a cut does not count, since
    /// it may go on beyond.
    void setGapReach(uint64_t reach) { FGapReach = reach; }
    uint64_t gapReach() const { return FGapReach; }

    /// Resolves every section of layout into out (a new layout); the layout is left as it is.
    EResolveResult resolveLayout(const FileLayout& layout, FileLayout& out);
    /// Resolves one section into out (a new section).
    EResolveResult resolveSection(const FileLayoutSection& section, FileLayoutSection& out);
    /// Reads the bytes of extents (view offsets, in order) into buffer, whose size must be their
    /// total length.
    bool fillBuffer(std::vector<uint8_t>& buffer, const Utils::ExtentSet& extents);

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    Utils::DataView& FView;
    bool FVerbose = false;
    uint64_t FGapReach = ~uint64_t(0);
};

} // namespace ContentRecognition
