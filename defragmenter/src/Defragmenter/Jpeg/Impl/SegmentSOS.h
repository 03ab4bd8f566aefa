// ContentRecognition::Jpeg::SegmentSOS: a scan: its header, and the walk over its entropy-coded
// data MCU by MCU that checks every Huffman code and coefficient count. Where an MCU fails, the
// file's data has stopped on the source; the gap search tries gaps of whole defrag blocks at
// the block boundary before the failure and takes the first after which the MCUs parse again.
#pragma once

#include "defragmenter/src/Defragmenter/Jpeg/Impl/JpegMcuDecoder.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/Segment.h"

#include "foundation/src/Utils/Extent.h"

#include <climits>
#include <memory>
#include <vector>

namespace ContentRecognition::Jpeg {

class HuffmanTable;
class JpegBitStream;
class SegmentDHT;

struct ScanComponent {
    uint32_t FId = 0;
    uint32_t FH = 0;
    uint32_t FV = 0;
    uint32_t FBlocksPerMcu = 0;
    uint32_t FDcSelector = 0;
    uint32_t FAcSelector = 0;
};

class SegmentSOS : public Segment {
public:
    /// decodeValue's answers.
    enum EDecodeResult : int32_t { drDecoded = 0, drInvalid = 1, drMarker = 2 };
    /// The value of symbol 0 (end of block): none.
    static constexpr int32_t NoValue = INT_MIN;

    SegmentSOS(uint64_t parentBegin, uint64_t sourceBegin, uint64_t markerPosition);
    ~SegmentSOS() override;

    bool parseSegment(JpegByteStream& byteStream, JpegContainer& container) override;
    bool parseMcu(JpegBitStream& bitStream);
    bool parseComponent(JpegBitStream& bitStream, const ScanComponent& component);
    int32_t decodeValue(JpegBitStream& bitStream, const HuffmanTable& table, int32_t& value, uint32_t& runLength);
    /// The table of the first DHT segment that defines it; a never-defined table (with an
    /// error line) when none does.
    const HuffmanTable& acTable(uint32_t selector) const;
    const HuffmanTable& dcTable(uint32_t selector) const;
    bool hasAcTable(uint32_t selector) const;
    bool hasDcTable(uint32_t selector) const;
    bool determineGap(JpegBitStream& bitStream, uint32_t& mcuIndex, std::vector<uint64_t>& mcuStarts, Utils::Extent& gap);

    /// Gap sizes tried stay below it; 0 switches the search off.
    void setMaxGap(uint64_t maxGap) { FMaxGap = maxGap; }
    uint64_t maxGap() const { return FMaxGap; }
    /// The scan may not reach past this view offset (the file's largest size); all ones: no
    /// bound.
    void setMaxEnd(uint64_t maxEnd) { FMaxEnd = maxEnd; }
    /// Off: the plain bit-by-value decoding that the look-ahead must agree with.
    void setLookahead(bool on) { FLookahead = on; }

    uint32_t mcuCount() const { return FMcuCount; }
    /// The start (view bit position) of every MCU walked, after parseSegment.
    const std::vector<uint64_t>& mcuStarts() const { return FMcuStarts; }
    /// Gap sizes tried by the searches so far.
    uint64_t gapTrials() const { return FGapTrials; }
    /// Off: the first gap size after which the MCUs parse is taken, as the plain search does.
    void setChooseGaps(bool on) { FChooseGaps = on; }

private:
    enum EGapSearch { gsFound, gsNotFound };
    /// The DC predictors of a walk that keeps the coefficients' levels, and the restarts it met:
    /// levels before the first restart are relative to where the walk began, those after it
    /// absolute.
    struct DcWalk {
        std::vector<int32_t> FPredictors;
        uint32_t FRestarts = 0;
    };
    /// The DC level of every block of the MCU row before a gap, against which the rows that
    /// the gap sizes give are compared.
    struct JoinReference {
        uint32_t FResume = 0;
        std::vector<int32_t> FLevels; // per MCU of the row, the blocks in scan order
        std::vector<uint32_t> FRestarts; // per MCU, the restarts met up to it
        DcWalk FWalk; // at the resume MCU
        double FOwnStep = -1.0; // between the two rows before the join; negative: unknown
    };
    /// The mean difference of the DC levels of vertically adjacent blocks of two rows' first
    /// count MCUs (negative: nothing to compare).
    double rowStep(const std::vector<int32_t>& upper, const std::vector<uint32_t>& upperRestarts,
        const std::vector<int32_t>& lower, const std::vector<uint32_t>& lowerRestarts, uint32_t count) const;
    /// Blocks of a whole MCU, all components.
    uint32_t blocksPerMcu() const;
    /// Walks up to count MCUs from the cursor as parseMcu does, with each block's DC level;
    /// returns how many parsed.
    uint32_t walkLevels(JpegBitStream& bitStream, uint32_t count, DcWalk& walk, std::vector<int32_t>& levels,
        std::vector<uint32_t>& restarts);
    /// The levels of the MCU row before resume; false where there is no whole row before it.
    bool joinReference(JpegBitStream& bitStream, uint32_t resume, const std::vector<uint64_t>& mcuStarts,
        JoinReference& reference);
    /// How far the row after the join, with [rounded, rounded + gapSize) left out, steps from
    /// the row above it: the mean difference of the DC levels of vertically adjacent blocks
    /// (negative: nothing to compare); parsed: whether all the MCUs compared parse.
    double joinStep(JpegBitStream& bitStream, const JoinReference& reference,
        const std::vector<uint64_t>& mcuStarts, uint64_t rounded, uint64_t gapSize, bool& parsed);
    /// The trial of one gap size: parses from MCU i with the gap left out, up to tests MCUs.
    bool tryGap(JpegBitStream& bitStream, uint32_t i, uint32_t tests, std::vector<uint64_t>& mcuStarts,
        uint64_t rounded, uint64_t gapSize, uint32_t& reached);
    /// MCU starts reserved at most before the walk (512 KiB: a 16-megapixel photo's MCUs in
    /// 4:2:0); the table of a larger photo grows from there.
    static constexpr uint32_t ReservedMcuStarts = 1u << 16;
    /// Blocks of one repeated byte taken into a gap at most (1 MiB of 16 KiB blocks).
    static constexpr uint32_t MaxUniformBlocks = 64;
    /// MCUs of the row after a join compared with the row above it.
    static constexpr uint32_t ComparedMcus = 64;
    /// How far past the first gap size that parses the others are compared: the trials of a
    /// whole reach for every break would cost the scan its rate.
    static constexpr uint64_t CompareReach = 2 * 1048576;
    /// Block boundaries before a failure looked at for a cut the walk ran on through.
    static constexpr uint64_t SilentCutReach = 8;
    /// No step to beat.
    static constexpr double NoStep = 1e300;

    /// The trials of gap sizes from firstSize on, the gap starting at rounded.
    EGapSearch searchGap(JpegBitStream& bitStream, uint32_t& mcuIndex, std::vector<uint64_t>& mcuStarts,
        Utils::Extent& gap, uint64_t rounded, uint64_t firstSize, bool choose, double mustBeat);
    /// Where the walk ran on through data the tables parse before it failed: the gap search at
    /// the earliest block boundary before the failure where the rows' DC levels jump, taking
    /// only a gap whose row continues as the rows above it do; false leaves the cursor at
    /// failedAtBit and the MCU starts as they were.
    bool bridgeSilentCut(
        JpegBitStream& bitStream, uint32_t& mcuIndex, Utils::Extent& gap, uint64_t failedAtBit);
    /// Notes the blocks of one repeated byte that begin in the blocks of [from, to] in
    /// FUniformRuns.
    void noteUniformBlocks(const JpegByteStream& bytes, uint64_t from, uint64_t to);
    /// Whether noted blocks lie before the position where the walk failed or ended with no gap
    /// found after their begin; the first such become FUniformRun.
    bool uniformRunBridgeable(uint64_t position);
    /// The gap search from the begin of FUniformRun, trying those blocks (and more) as the gap.
    bool bridgeUniformBlocks(JpegBitStream& bitStream, uint32_t& mcuIndex, std::vector<uint64_t>& mcuStarts, Utils::Extent& gap);
    /// Keeps the MCU starts from the last one before FUniformRun to the failing one, which the
    /// trials of one search rewrite, for the search that follows it.
    void keepStarts(uint32_t failing);
    void restoreStarts();
    bool addDefinedGap(const Utils::Extent& gap, JpegBitStream& bitStream);
    bool failGeometry(JpegByteStream& byteStream, JpegContainer& container);

    std::vector<std::shared_ptr<SegmentDHT>> FDhtSegments;
    std::vector<ScanComponent> FScanComponents;
    uint64_t FMaxGap = 0;
    uint64_t FMaxEnd = ~uint64_t(0);
    bool FLookahead = true;
    bool FChooseGaps = true;
    // resolved at parse: the tables of each scan component
    std::vector<const HuffmanTable*> FDcTables;
    std::vector<const HuffmanTable*> FAcTables;
    JpegMcuDecoder FMcuDecoder;
    uint32_t FMcusPerRow = 0;
    uint32_t FMcuCount = 0;
    std::vector<uint64_t> FMcuStarts;
    uint64_t FGapTrials = 0;
    // The blocks of one repeated byte the walk entered, and those tried as a gap.
    std::vector<Utils::Extent> FUniformRuns;
    Utils::Extent FUniformRun;
    size_t FKeptFrom = 0;
    std::vector<uint64_t> FKeptStarts;
    const JpegContainer* FContainer = nullptr; // during parseSegment, for log lines
};

} // namespace ContentRecognition::Jpeg
