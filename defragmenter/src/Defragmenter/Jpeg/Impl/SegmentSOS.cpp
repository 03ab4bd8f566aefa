// ContentRecognition::Jpeg::SegmentSOS.
#include "defragmenter/src/Defragmenter/Jpeg/Impl/SegmentSOS.h"

#include "defragmenter/src/Defragmenter/DefragBlockSize.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/HuffmanTable.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/JpegBitStream.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/JpegByteStream.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/JpegContainer.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/JpegMarkers.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/SegmentDHT.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/SegmentSOF.h"
#include "foundation/src/Log/LogMacros.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

using namespace ContentRecognition::Jpeg;

namespace {

std::string hexText(uint64_t value)
{
    std::ostringstream text;
    text << "0x" << std::hex << std::uppercase << value;
    return text.str();
}

const HuffmanTable& undefinedTable()
{
    static const HuffmanTable table;
    return table;
}

} // namespace

SegmentSOS::SegmentSOS(uint64_t parentBegin, uint64_t sourceBegin, uint64_t markerPosition)
    : Segment(0xDA, parentBegin, sourceBegin, 0, markerPosition)
{
}

SegmentSOS::~SegmentSOS() = default;

bool SegmentSOS::hasAcTable(uint32_t selector) const
{
    for (const auto& dht : FDhtSegments)
        if (dht->hasAcTable(selector))
            return true;
    return false;
}

bool SegmentSOS::hasDcTable(uint32_t selector) const
{
    for (const auto& dht : FDhtSegments)
        if (dht->hasDcTable(selector))
            return true;
    return false;
}

const HuffmanTable& SegmentSOS::acTable(uint32_t selector) const
{
    for (const auto& dht : FDhtSegments)
        if (dht->hasAcTable(selector))
            return dht->acTable(selector);
    LOG_ERROR(this) << "Couldn't find AC Table " << Log::fieldName("Selector") << selector;
    return undefinedTable();
}

const HuffmanTable& SegmentSOS::dcTable(uint32_t selector) const
{
    for (const auto& dht : FDhtSegments)
        if (dht->hasDcTable(selector))
            return dht->dcTable(selector);
    LOG_ERROR(this) << "Couldn't find DC Table " << Log::fieldName("Selector") << selector;
    return undefinedTable();
}

bool SegmentSOS::failGeometry(JpegByteStream& byteStream, JpegContainer& container)
{
    LOG_INFO(this) << "Failing: Invalid MCU geometry. " << Log::fieldName("Stream") << byteStream
                   << Log::fieldName("Container") << container;
    return false;
}

bool SegmentSOS::parseSegment(JpegByteStream& byteStream, JpegContainer& container)
{
    FContainer = &container;
    FDhtSegments.clear();
    for (uint32_t n = 0;; ++n) {
        auto dht = std::dynamic_pointer_cast<SegmentDHT>(container.findDht(n));
        if (!dht)
            break;
        FDhtSegments.push_back(dht);
    }
    if (FDhtSegments.empty()) {
        LOG_INFO(this) << "Failing: No DHT. " << Log::fieldName("Container") << container << Log::fieldName("Stream")
                       << byteStream;
        return false;
    }
    const auto sof = std::dynamic_pointer_cast<SegmentSOF>(container.findSof());
    if (!sof) {
        LOG_INFO(this) << "Failing: No SOF. " << Log::fieldName("Stream") << byteStream << Log::fieldName("Container")
                       << container;
        return false;
    }
    byteStream.setPosition(FMarkerPosition + 4);
    uint8_t count = 0;
    if (!byteStream.consumeRawBytes(&count, 1)) {
        LOG_INFO(this) << "Failing: Could not read from stream. " << Log::fieldName("Stream") << byteStream
                       << Log::fieldName("Container") << container;
        return false;
    }
    FScanComponents.clear();
    uint32_t hMax = 0;
    uint32_t vMax = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t entry[2];
        if (!byteStream.consumeRawBytes(entry, sizeof entry)) {
            LOG_INFO(this) << "Failing: Could not read from stream. " << Log::fieldName("Stream") << byteStream
                           << Log::fieldName("Container") << container;
            return false;
        }
        const uint32_t id = entry[0];
        const uint32_t dc = entry[1] >> 4;
        const uint32_t ac = entry[1] & 15;
        if (!sof->hasComponent(id)) {
            LOG_INFO(this) << "Failing: Component not found in SOF. " << Log::fieldName("ComponentId") << id;
            return false;
        }
        if (!hasDcTable(dc)) {
            LOG_INFO(this) << "Failing: DC table not found in DHT. " << Log::fieldName("DcTableId") << dc;
            return false;
        }
        if (!hasAcTable(ac)) {
            LOG_INFO(this) << "Failing: AC table not found in DHT. " << Log::fieldName("AcTableId") << ac;
            return false;
        }
        const SofComponent& sampling = sof->component(id);
        FScanComponents.push_back({ id, sampling.FH, sampling.FV, sampling.FH * sampling.FV, dc, ac });
        hMax = std::max(hMax, sampling.FH);
        vMax = std::max(vMax, sampling.FV);
    }
    // A scan without components or with sampling factors 0 has no MCU geometry.
    if (hMax == 0 || vMax == 0)
        return failGeometry(byteStream, container);
    for (const ScanComponent& component : FScanComponents)
        if (component.FBlocksPerMcu == 0)
            return failGeometry(byteStream, container);
    FMcusPerRow = (sof->width() + 8 * hMax - 1) / (8 * hMax);
    const uint32_t rows = (sof->height() + 8 * vMax - 1) / (8 * vMax);
    FMcuCount = FMcusPerRow * rows;
    uint8_t selection[3];
    if (!byteStream.consumeRawBytes(selection, sizeof selection))
        return false;

    FDcTables.clear();
    FAcTables.clear();
    FMcuDecoder.clear();
    for (const ScanComponent& component : FScanComponents) {
        FDcTables.push_back(&dcTable(component.FDcSelector));
        FAcTables.push_back(&acTable(component.FAcSelector));
        FMcuDecoder.addComponent(component.FBlocksPerMcu, *FDcTables.back(), *FAcTables.back());
    }

    JpegBitStream bitStream;
    bitStream.init(&byteStream);
    bitStream.setLookahead(FLookahead);
    // Room for the MCUs the frame header gives, up to a bound that a damaged header cannot
    // lift: grown from empty, the table of every photo was copied over and over into fresh
    // memory.
    FMcuStarts.clear();
    FMcuStarts.reserve(std::min(FMcuCount, ReservedMcuStarts));
    FUniformRuns.clear();
    FUniformRun = Utils::Extent();
    const uint64_t block = defragBlockSize();
    const uint64_t dataBegin = bitStream.bytePosition();
    uint64_t nextUniformCheck = dataBegin - dataBegin % block + block;
    uint32_t i = 0;
    for (;;) {
        while (i < FMcuCount) {
            if (FLookahead) {
                // Most MCUs at once: those that start before the next place where the walk below
                // checks the position.
                uint64_t limit = FMaxEnd == ~uint64_t(0) ? FMaxEnd : FMaxEnd + 1;
                if (FMaxGap != 0)
                    limit = std::min(limit, nextUniformCheck);
                i += FMcuDecoder.decodeRun(bitStream, FMcuCount - i, limit, FMcuStarts, i);
                if (i == FMcuCount)
                    break;
            }
            if (i == FMcuStarts.size())
                FMcuStarts.push_back(bitStream.bitPosition());
            else
                FMcuStarts[i] = bitStream.bitPosition();
            if (bitStream.bytePosition() > FMaxEnd) {
                LOG_INFO(this) << "Failing: Scan exceeds the largest file size. " << Log::fieldName("Stream") << bitStream;
                return false;
            }
            // Zeroed or trimmed space (blocks of one repeated byte) decodes as valid entropy-coded
            // data with most tables, so no MCU fails inside it and the walk fails only in the data
            // after it. A flat area of the photo itself (a black sky, with optimized tables) is coded
            // as such blocks too: they are noted where the walk enters them and tried as a gap only
            // where the walk then fails and no gap at the failing block is found.
            if (FMaxGap != 0 && bitStream.bytePosition() >= nextUniformCheck) {
                const uint64_t position = bitStream.bytePosition();
                nextUniformCheck = position - position % block + block;
                if (i != 0)
                    noteUniformBlocks(byteStream, position, position);
            }
            if (parseMcu(bitStream)) {
                ++i;
                continue;
            }
            const uint32_t x = FMcusPerRow == 0 ? 0 : i % FMcusPerRow;
            const uint32_t y = FMcusPerRow == 0 ? 0 : i / FMcusPerRow;
            if (FMaxGap == 0) {
                LOG_INFO(this) << "Failing: Could not parse MCU. " << Log::fieldName("X") << x << Log::fieldName("Y") << y
                               << Log::fieldName("Stream") << bitStream << Log::fieldName("Container") << container;
                return false;
            }
            // Zeroed blocks between the pieces end where the walk fails, or before it. Where it
            // fails in them or in the block after them, they are tried first.
            const uint32_t failing = i;
            const uint64_t failedAt = bitStream.bytePosition();
            const uint64_t failedAtBit = bitStream.bitPosition();
            const bool afterUniform = uniformRunBridgeable(failedAt);
            const bool uniformFirst = afterUniform && failedAt < FUniformRun.end() + block;
            if (afterUniform)
                keepStarts(failing);
            if (FVerbose)
                LOG_TRACE(this) << "Could not parse MCU, starting search for gap. " << Log::fieldName("X") << x
                                << Log::fieldName("Y") << y << Log::fieldName("Stream") << bitStream
                                << Log::fieldName("Container") << container;
            Utils::Extent gap;
            bool found = uniformFirst && bridgeUniformBlocks(bitStream, i, FMcuStarts, gap);
            if (!found && uniformFirst) {
                restoreStarts();
                i = failing;
                bitStream.seekBitPosition(failedAtBit);
            }
            if (!found && !uniformFirst)
                found = bridgeSilentCut(bitStream, i, gap, failedAtBit);
            found = found || determineGap(bitStream, i, FMcuStarts, gap);
            if (!found && afterUniform && !uniformFirst) {
                restoreStarts();
                i = failing;
                found = bridgeUniformBlocks(bitStream, i, FMcuStarts, gap);
            }
            if (!found) {
                LOG_INFO(this) << "Failing: Could not find gap. " << Log::fieldName("X") << x << Log::fieldName("Y") << y
                               << Log::fieldName("Stream") << bitStream << Log::fieldName("Container") << container;
                return false;
            }
            if (!addDefinedGap(gap, bitStream))
                return false;
            // the trial walked on past blocks the walk did not look at
            noteUniformBlocks(byteStream, gap.end(), bitStream.bytePosition());
        }
        // So does a walk that ran on through another photo's data after the cut (where no
        // zeroed blocks explain it): the gap goes where the rows jump.
        if (FMaxGap != 0 && FMcuCount != 0 && !uniformRunBridgeable(bitStream.bytePosition())) {
            const uint64_t end = bitStream.bitPosition();
            if (bitStream.byteStream()->byteAt((end + 7) / 8) != 0xFF) {
                uint32_t last = FMcuCount - 1;
                Utils::Extent gap;
                if (bridgeSilentCut(bitStream, last, gap, end)) {
                    if (!addDefinedGap(gap, bitStream))
                        return false;
                    i = last;
                    continue;
                }
            }
        }
        // Zeroed blocks between the pieces decode as data, and the codes after them often
        // fall into step again: such a walk ends, its MCUs counted, where no marker follows.
        // The walk goes on from the blocks' end with them as the gap.
        if (FMaxGap == 0 || FMcuCount == 0 || !uniformRunBridgeable(bitStream.bytePosition()))
            break;
        const uint64_t end = bitStream.bitPosition();
        if (bitStream.byteStream()->byteAt((end + 7) / 8) == 0xFF)
            break;
        const auto after = std::lower_bound(FMcuStarts.begin(), FMcuStarts.begin() + FMcuCount, FUniformRun.end() * 8);
        const uint32_t leftAt = after == FMcuStarts.begin() + FMcuCount ? FMcuCount - 1 : uint32_t(after - FMcuStarts.begin());
        i = leftAt;
        keepStarts(leftAt);
        Utils::Extent gap;
        if (!bridgeUniformBlocks(bitStream, i, FMcuStarts, gap)) {
            restoreStarts();
            i = FMcuCount;
            bitStream.seekBitPosition(end);
            break;
        }
        if (!addDefinedGap(gap, bitStream))
            return false;
        noteUniformBlocks(byteStream, gap.end(), bitStream.bytePosition());
    }
    bitStream.alignToByte();
    const uint64_t end = bitStream.bytePosition();
    FSection.setSourceEnd(end);
    if (FSection.sourceEnd() != end) {
        LOG_INFO(this) << "Failing: Could not end section. " << Log::fieldName("Stream") << bitStream;
        return false;
    }
    FContainer = nullptr;
    return true;
}

bool SegmentSOS::addDefinedGap(const Utils::Extent& gap, JpegBitStream& bitStream)
{
    const size_t before = FSection.gaps().size();
    FSection.addGap(FileLayoutSectionGap::defined(gap.length(), gap.begin()));
    if (FSection.gaps().size() == before + 1)
        return true;
    // a gap the section cannot take would leave the layout short of it
    LOG_INFO(this) << "Failing: Could not add gap. " << Log::fieldName("Gap") << gap << Log::fieldName("Stream") << bitStream;
    return false;
}

bool SegmentSOS::parseMcu(JpegBitStream& bitStream)
{
    // what the fast walk declines, the plain walk decides (and logs)
    if (FLookahead && FMcuDecoder.decode(bitStream))
        return true;
    for (size_t c = 0; c < FScanComponents.size(); ++c) {
        if (!parseComponent(bitStream, FScanComponents[c])) {
            if (FVerbose)
                LOG_TRACE(this) << "Failing: Could not parse component. " << Log::fieldName("Stream") << bitStream;
            return false;
        }
    }
    return true;
}

namespace {

// The hot path of every MCU: kept inline in the component walk.
[[gnu::always_inline]] inline int32_t decode(JpegBitStream& bitStream, const HuffmanTable& table, int32_t& value, uint32_t& runLength)
{
    uint16_t symbol = 0;
    const int32_t fast = bitStream.fastDecode(table, symbol, value);
    if (fast == 0) {
        if (symbol == 0)
            value = SegmentSOS::NoValue;
        else
            runLength = symbol >> 4;
        return SegmentSOS::drDecoded;
    }
    if (fast == 2) {
        const int32_t r = table.extractCodeByTree(bitStream, symbol);
        if (r == HuffmanTable::erNoSuchCode || r == HuffmanTable::erReadFailure)
            return SegmentSOS::drInvalid;
        if (r == HuffmanTable::erMarker)
            return SegmentSOS::drMarker;
    }
    if (symbol == 0) {
        value = SegmentSOS::NoValue;
        return SegmentSOS::drDecoded;
    }
    runLength = symbol >> 4;
    const uint32_t size = symbol & 15;
    if (size == 0) {
        value = 0;
        return SegmentSOS::drDecoded;
    }
    uint32_t bits = 0;
    uint32_t read = 0;
    const int32_t r = bitStream.extractBits(size, bits, read);
    if (r == JpegBitStream::brInvalid)
        return SegmentSOS::drInvalid;
    if (r == JpegBitStream::brMarker && read < size)
        return SegmentSOS::drMarker;
    value = bits >= (1u << (size - 1)) ? int32_t(bits) : int32_t(bits) - int32_t(1u << size) + 1;
    return SegmentSOS::drDecoded;
}

} // namespace

bool SegmentSOS::parseComponent(JpegBitStream& bitStream, const ScanComponent& component)
{
    const size_t index = size_t(&component - FScanComponents.data());
    const bool resolved = index < FScanComponents.size() && index < FDcTables.size();
    const HuffmanTable& dc = resolved ? *FDcTables[index] : dcTable(component.FDcSelector);
    const HuffmanTable& ac = resolved ? *FAcTables[index] : acTable(component.FAcSelector);
    const auto markerMet = [&](uint32_t& block) {
        uint8_t marker = 0;
        bitStream.consumeMarker(marker);
        if (isRstMarker(marker)) {
            block = 0;
            return true;
        }
        if (FVerbose)
            LOG_TRACE(this) << "Expected RST, got " << markerName(marker);
        return false;
    };
    int32_t value = 0;
    uint32_t run = 0;
    uint32_t block = 0;
    while (block < component.FBlocksPerMcu) {
        int32_t r = decode(bitStream, dc, value, run);
        if (r == drMarker) {
            if (!markerMet(block))
                return false;
            continue;
        }
        if (r == drInvalid) {
            if (FVerbose)
                LOG_TRACE(this) << "Failing: Could not read next value. " << Log::fieldName("Stream") << bitStream;
            return false;
        }
        uint32_t k = 0;
        bool restarted = false;
        for (;;) {
            r = decode(bitStream, ac, value, run);
            if (r == drMarker) {
                if (!markerMet(block))
                    return false;
                restarted = true;
                break;
            }
            if (r == drInvalid) {
                if (FVerbose)
                    LOG_TRACE(this) << "Failing: Could not read next value. " << Log::fieldName("Stream") << bitStream;
                return false;
            }
            if (value == NoValue)
                break;
            k += run + 1;
            if (k < 63)
                continue;
            if (k == 63)
                break;
            if (FVerbose)
                LOG_TRACE(this) << "Failing: Invalid count. " << Log::fieldName("Count") << k << Log::fieldName("Stream")
                                << bitStream;
            return false;
        }
        if (!restarted)
            ++block;
    }
    return true;
}

int32_t SegmentSOS::decodeValue(JpegBitStream& bitStream, const HuffmanTable& table, int32_t& value, uint32_t& runLength)
{
    return decode(bitStream, table, value, runLength);
}

bool SegmentSOS::determineGap(JpegBitStream& bitStream, uint32_t& mcuIndex, std::vector<uint64_t>& mcuStarts, Utils::Extent& gap)
{
    const uint64_t block = defragBlockSize();
    const uint64_t failing = bitStream.bytePosition() + 3;
    const uint64_t rounded = failing - failing % block;
    if (FVerbose)
        LOG_TRACE(this) << "Starting search for gap at " << Log::fieldName("FailingPositionRounded") << hexText(rounded)
                        << Log::fieldName("FailingPosition") << hexText(failing);
    return searchGap(bitStream, mcuIndex, mcuStarts, gap, rounded, block, FChooseGaps, NoStep) == gsFound;
}

void SegmentSOS::noteUniformBlocks(const JpegByteStream& bytes, uint64_t from, uint64_t to)
{
    const uint64_t block = defragBlockSize();
    for (uint64_t begin = from - from % block; begin <= to; begin += block) {
        if (!FUniformRuns.empty() && begin < FUniformRuns.back().end())
            continue;
        uint64_t length = 0;
        while (length < MaxUniformBlocks * block && bytes.isUniform(begin + length, block))
            length += block;
        if (length == 0)
            continue;
        FUniformRuns.push_back(Utils::Extent(begin, begin + length));
        if (FVerbose)
            LOG_TRACE(this) << "Uniform blocks in scan data: " << Log::fieldName("Begin") << hexText(begin)
                            << Log::fieldName("Length") << length;
    }
}

bool SegmentSOS::uniformRunBridgeable(uint64_t position)
{
    // The first blocks after the last gap found: from there on the walk may have read them as
    // data and gone on out of step.
    const auto& gaps = FSection.gaps();
    for (const Utils::Extent& run : FUniformRuns) {
        if (run.begin() > position)
            break;
        if (gaps.empty() || gaps.back().FOffsetPossibilityBegin < run.begin()) {
            FUniformRun = run;
            return true;
        }
    }
    return false;
}

void SegmentSOS::keepStarts(uint32_t failing)
{
    const auto end = FMcuStarts.begin() + ptrdiff_t(std::min<size_t>(size_t(failing) + 1, FMcuStarts.size()));
    const auto first = std::lower_bound(FMcuStarts.begin(), end, FUniformRun.begin() * 8);
    FKeptFrom = size_t(std::max<ptrdiff_t>(first - FMcuStarts.begin(), 1) - 1);
    FKeptStarts.assign(FMcuStarts.begin() + ptrdiff_t(std::min(FKeptFrom, FMcuStarts.size())), end);
}

void SegmentSOS::restoreStarts()
{
    std::copy(FKeptStarts.begin(), FKeptStarts.end(), FMcuStarts.begin() + ptrdiff_t(FKeptFrom));
}

bool SegmentSOS::bridgeUniformBlocks(JpegBitStream& bitStream, uint32_t& mcuIndex, std::vector<uint64_t>& mcuStarts, Utils::Extent& gap)
{
    if (FVerbose)
        LOG_TRACE(this) << "Trying the uniform blocks as the gap: " << Log::fieldName("Begin")
                        << hexText(FUniformRun.begin()) << Log::fieldName("Length") << FUniformRun.length();
    return searchGap(
               bitStream, mcuIndex, mcuStarts, gap, FUniformRun.begin(), FUniformRun.length(), false, NoStep)
        == gsFound;
}

uint32_t SegmentSOS::blocksPerMcu() const
{
    uint32_t blocks = 0;
    for (const ScanComponent& component : FScanComponents)
        blocks += component.FBlocksPerMcu;
    return blocks;
}

uint32_t SegmentSOS::walkLevels(JpegBitStream& bitStream, uint32_t count, DcWalk& walk,
    std::vector<int32_t>& levels, std::vector<uint32_t>& restarts)
{
    const uint32_t perMcu = blocksPerMcu();
    walk.FPredictors.resize(FScanComponents.size(), 0);
    int32_t value = 0;
    uint32_t run = 0;
    for (uint32_t n = 0; n < count; ++n) {
        const size_t first = levels.size();
        levels.resize(first + perMcu, 0);
        uint32_t offset = 0;
        for (size_t c = 0; c < FScanComponents.size(); ++c) {
            const ScanComponent& component = FScanComponents[c];
            const HuffmanTable& dc = *FDcTables[c];
            const HuffmanTable& ac = *FAcTables[c];
            uint32_t block = 0;
            while (block < component.FBlocksPerMcu) {
                bool restarted = false;
                int32_t r = decode(bitStream, dc, value, run);
                if (r == drDecoded) {
                    walk.FPredictors[c] += value == NoValue ? 0 : value;
                    levels[first + offset + block] = walk.FPredictors[c];
                    uint32_t k = 0;
                    for (;;) {
                        r = decode(bitStream, ac, value, run);
                        if (r != drDecoded || value == NoValue)
                            break;
                        k += run + 1;
                        if (k >= 63) {
                            if (k > 63)
                                r = drInvalid;
                            break;
                        }
                    }
                }
                if (r == drMarker) {
                    uint8_t marker = 0;
                    bitStream.consumeMarker(marker);
                    if (!isRstMarker(marker)) {
                        levels.resize(first);
                        return n;
                    }
                    // the predictors start again from 0 and the component's blocks are read again
                    std::fill(walk.FPredictors.begin(), walk.FPredictors.end(), 0);
                    ++walk.FRestarts;
                    block = 0;
                    restarted = true;
                } else if (r == drInvalid) {
                    levels.resize(first);
                    return n;
                }
                if (!restarted)
                    ++block;
            }
            offset += component.FBlocksPerMcu;
        }
        restarts.push_back(walk.FRestarts);
    }
    return count;
}

bool SegmentSOS::joinReference(JpegBitStream& bitStream, uint32_t resume,
    const std::vector<uint64_t>& mcuStarts, JoinReference& reference)
{
    const uint32_t row = FMcusPerRow;
    if (row == 0 || resume < row || resume > mcuStarts.size())
        return false;
    reference.FResume = resume;
    reference.FLevels.clear();
    reference.FRestarts.clear();
    reference.FWalk = DcWalk();
    reference.FOwnStep = -1.0;
    // Two rows where there are: how far the photo's own rows step from each other.
    const uint32_t rows = resume >= 2 * row ? 2 : 1;
    bitStream.seekBitPosition(mcuStarts[resume - rows * row]);
    if (walkLevels(bitStream, rows * row, reference.FWalk, reference.FLevels, reference.FRestarts)
        != rows * row)
        return false;
    if (rows == 2) {
        const size_t perRow = size_t(row) * blocksPerMcu();
        std::vector<int32_t> upper(reference.FLevels.begin(), reference.FLevels.begin() + ptrdiff_t(perRow));
        std::vector<uint32_t> upperRestarts(reference.FRestarts.begin(), reference.FRestarts.begin() + row);
        reference.FLevels.erase(reference.FLevels.begin(), reference.FLevels.begin() + ptrdiff_t(perRow));
        reference.FRestarts.erase(reference.FRestarts.begin(), reference.FRestarts.begin() + row);
        reference.FOwnStep = rowStep(
            upper, upperRestarts, reference.FLevels, reference.FRestarts, std::min(row, ComparedMcus));
    }
    return true;
}

double SegmentSOS::rowStep(const std::vector<int32_t>& upper, const std::vector<uint32_t>& upperRestarts,
    const std::vector<int32_t>& lower, const std::vector<uint32_t>& lowerRestarts, uint32_t count) const
{
    // A level before the first restart is relative to the walk's start and one after it absolute:
    // only levels on the same side of it are compared.
    const uint32_t perMcu = blocksPerMcu();
    uint64_t sum = 0;
    uint64_t compared = 0;
    for (uint32_t n = 0; n < count; ++n) {
        if ((lowerRestarts[n] == 0) != (upperRestarts[n] == 0))
            continue;
        uint32_t offset = 0;
        for (const ScanComponent& component : FScanComponents) {
            // the top blocks of this MCU against the bottom blocks of the one above
            for (uint32_t h = 0; h < component.FH; ++h) {
                const int32_t top = lower[size_t(n) * perMcu + offset + h];
                const int32_t bottom
                    = upper[size_t(n) * perMcu + offset + (component.FV - 1) * component.FH + h];
                sum += uint64_t(std::abs(int64_t(top) - bottom));
                ++compared;
            }
            offset += component.FBlocksPerMcu;
        }
    }
    return compared == 0 ? -1.0 : double(sum) / double(compared);
}

double SegmentSOS::joinStep(JpegBitStream& bitStream, const JoinReference& reference,
    const std::vector<uint64_t>& mcuStarts, uint64_t rounded, uint64_t gapSize, bool& parsed)
{
    const uint32_t row = FMcusPerRow;
    const uint32_t resume = reference.FResume;
    const uint32_t compared = std::min(row, ComparedMcus);
    DcWalk walk = reference.FWalk;
    std::vector<int32_t> levels;
    std::vector<uint32_t> restarts;
    levels.reserve(size_t(compared) * blocksPerMcu());
    bitStream.seekWithExclusion(rounded, gapSize, mcuStarts[resume]);
    const uint32_t wanted = std::min(compared, FMcuCount - resume);
    const uint32_t walked = walkLevels(bitStream, wanted, walk, levels, restarts);
    parsed = walked == wanted;
    return rowStep(reference.FLevels, reference.FRestarts, levels, restarts, walked);
}

bool SegmentSOS::tryGap(JpegBitStream& bitStream, uint32_t i, uint32_t tests,
    std::vector<uint64_t>& mcuStarts, uint64_t rounded, uint64_t gapSize, uint32_t& reached)
{
    ++FGapTrials;
    bitStream.seekWithExclusion(rounded, gapSize, mcuStarts[i]);
    const uint64_t limit = std::min<uint64_t>(FMcuCount, uint64_t(i) + tests);
    uint32_t j = i;
    // A trial counts once its cursor has passed the gap's begin: before it, it has read
    // nothing the gap changes.
    while (j < limit || (j < FMcuCount && bitStream.bytePosition() < rounded)) {
        const uint64_t position = bitStream.bytePosition();
        const uint64_t start
            = (position >= rounded ? position + gapSize : position) * 8 + bitStream.bitOffset();
        if (j == mcuStarts.size())
            mcuStarts.push_back(start);
        else
            mcuStarts[j] = start;
        if (!parseMcu(bitStream)) {
            reached = j;
            return false;
        }
        ++j;
    }
    reached = j;
    return true;
}

SegmentSOS::EGapSearch SegmentSOS::searchGap(JpegBitStream& bitStream, uint32_t& mcuIndex,
    std::vector<uint64_t>& mcuStarts, Utils::Extent& gap, uint64_t rounded, uint64_t firstSize, bool choose,
    double mustBeat)
{
    const uint64_t block = defragBlockSize();
    const uint64_t size = bitStream.byteStream()->size();
    uint32_t tests = 200;
    uint32_t i = mcuIndex;
    if (i == 0)
        return gsNotFound;
    while (i < mcuStarts.size() && (mcuStarts[i] / 8) - (mcuStarts[i] / 8) % block >= rounded) {
        ++tests;
        --i;
        if (i == 0)
            return gsNotFound;
    }
    // Other photos' data between the pieces often parses with the same tables as well, so the
    // gap sizes after which the MCUs parse are compared: the smallest whose row after the join
    // continues the DC levels of the row above as the photo's own rows do is taken, else the one
    // that continues them best within CompareReach of the first.
    JoinReference reference;
    const bool compare = choose && joinReference(bitStream, i, mcuStarts, reference);
    if (mustBeat < NoStep && !compare)
        return gsNotFound;
    uint64_t chosen = 0;
    uint64_t firstCandidate = 0;
    double chosenStep = 0;
    uint32_t reached = i;
    for (uint64_t gapSize = firstSize;; gapSize += block) {
        // Past the view's end there is nothing left to resume with.
        if (gapSize >= FMaxGap || rounded + gapSize >= size)
            break;
        if (firstCandidate != 0 && gapSize > firstCandidate + CompareReach)
            break;
        // a cut found where the rows jump lies a few blocks before the failure at most
        if (mustBeat < NoStep && gapSize > SilentCutReach * block + CompareReach)
            break;
        // Once there is a candidate, the row after the join is compared first: a size that cannot
        // beat it needs no trial.
        double step = -1.0;
        bool compared = false;
        if (compare && (chosen != 0 || mustBeat < NoStep)) {
            bool walked = false;
            step = joinStep(bitStream, reference, mcuStarts, rounded, gapSize, walked);
            if (!walked || step < 0 || step >= (chosen != 0 ? chosenStep : mustBeat))
                continue;
            compared = true;
        }
        uint32_t j = i;
        const bool parsed = tryGap(bitStream, i, tests, mcuStarts, rounded, gapSize, j);
        if (parsed && bitStream.bytePosition() >= rounded) {
            if (!compare) {
                chosen = gapSize;
                reached = j;
                break;
            }
            if (!compared) {
                bool walked = false;
                step = joinStep(bitStream, reference, mcuStarts, rounded, gapSize, walked);
            }
            if (FVerbose)
                LOG_TRACE(this) << "Gap size parses: " << Log::fieldName("FailingPositionRounded")
                                << hexText(rounded) << Log::fieldName("GapSize") << gapSize
                                << Log::fieldName("Step") << step;
            if (firstCandidate == 0)
                firstCandidate = gapSize;
            if (step < 0 ? mustBeat < NoStep : step >= mustBeat)
                continue;
            if (step >= 0 && (chosen == 0 || step < chosenStep)) {
                chosen = gapSize;
                chosenStep = step;
            } else if (chosen == 0) {
                chosen = gapSize;
                chosenStep = 1e300;
            }
            // The smallest gap whose row continues as the photo's own rows do is taken at once;
            // past it the other sizes are compared up to the reach.
            if (step >= 0 && reference.FOwnStep >= 0 && step <= reference.FOwnStep * 1.5 + 2)
                break;
            continue;
        }
        if (parsed) {
            // the scan ended before the gap's begin: no gap size changes that
            if (FVerbose)
                LOG_TRACE(this) << "Couldn't find gap: " << Log::fieldName("FailingPositionRounded") << hexText(rounded);
            return gsNotFound;
        }
        if (j > i && FVerbose)
            LOG_TRACE(this) << "Test failed after " << (j - i) << " MCUs. " << Log::fieldName("GapSize") << gapSize;
        const uint64_t failedAt = bitStream.bytePosition();
        if (failedAt + block < rounded) {
            LOG_WARNING(this) << "Unhandled gap search state, failure position changed. "
                              << Log::fieldName("FailingPositionRounded") << hexText(rounded)
                              << Log::fieldName("BytePosition") << hexText(failedAt);
            if (chosen != 0)
                break;
            return gsNotFound;
        }
    }
    if (chosen == 0) {
        if (FVerbose)
            LOG_TRACE(this) << "Couldn't find gap: " << Log::fieldName("FailingPositionRounded")
                            << hexText(rounded);
        return gsNotFound;
    }
    if (compare && !tryGap(bitStream, i, tests, mcuStarts, rounded, chosen, reached))
        return gsNotFound;
    mcuIndex = reached;
    if (FVerbose)
        LOG_TRACE(this) << "Found gap: " << Log::fieldName("FailingPositionRounded") << hexText(rounded)
                        << Log::fieldName("GapSize") << chosen;
    gap = Utils::Extent(rounded, rounded + chosen);
    bitStream.seekBitPosition((bitStream.bytePosition() + chosen) * 8 + bitStream.bitOffset());
    return gsFound;
}

bool SegmentSOS::bridgeSilentCut(
    JpegBitStream& bitStream, uint32_t& mcuIndex, Utils::Extent& gap, uint64_t failedAtBit)
{
    // Another photo's data that the tables parse may follow the cut directly: the walk then
    // fails only later, in or after them. The block boundaries before the failure are looked at
    // for the row whose DC levels jump from the row above where the rows before them did not.
    const uint32_t row = FMcusPerRow;
    const uint32_t failing = mcuIndex;
    if (!FChooseGaps || row == 0 || failing > FMcuStarts.size())
        return false;
    const uint64_t block = defragBlockSize();
    const uint64_t failingPosition = bitStream.bytePosition() + 3;
    const uint64_t rounded = failingPosition - failingPosition % block;
    const auto& gaps = FSection.gaps();
    const uint64_t lastGapEnd = gaps.empty() ? 0 : gaps.back().FOffsetPossibilityBegin + gaps.back().FLength;
    const uint32_t compared = std::min(row, ComparedMcus);
    const uint32_t perMcu = blocksPerMcu();
    // The boundaries looked at, earliest first, each with the first MCU that starts at or after it.
    std::vector<std::pair<uint64_t, uint32_t>> cuts;
    for (uint64_t back = SilentCutReach; back >= 1; --back) {
        if (rounded < back * block || rounded - back * block <= lastGapEnd)
            continue;
        const uint64_t cut = rounded - back * block;
        const uint32_t first = uint32_t(
            std::lower_bound(FMcuStarts.begin(), FMcuStarts.begin() + failing, cut * 8) - FMcuStarts.begin());
        if (first >= 2 * row && uint64_t(first) + compared <= failing
            && (cuts.empty() || cuts.back().second < first))
            cuts.emplace_back(cut, first);
    }
    if (cuts.empty()) {
        bitStream.seekBitPosition(failedAtBit);
        return false;
    }
    // one walk over the rows of all of them
    const uint32_t from = cuts.front().second - 2 * row;
    DcWalk walk;
    std::vector<int32_t> levels;
    std::vector<uint32_t> restarts;
    bitStream.seekBitPosition(FMcuStarts[from]);
    const uint32_t walked
        = walkLevels(bitStream, cuts.back().second + compared - from, walk, levels, restarts);
    const auto rowLevels = [&](uint32_t mcu) {
        return std::vector<int32_t>(levels.begin() + ptrdiff_t(size_t(mcu - from) * perMcu),
            levels.begin() + ptrdiff_t(size_t(mcu - from + compared) * perMcu));
    };
    const auto rowRestarts = [&](uint32_t mcu) {
        return std::vector<uint32_t>(
            restarts.begin() + ptrdiff_t(mcu - from), restarts.begin() + ptrdiff_t(mcu - from + compared));
    };
    for (const auto& [cut, first] : cuts) {
        if (first + compared - from > walked)
            break;
        const double own = rowStep(rowLevels(first - 2 * row), rowRestarts(first - 2 * row),
            rowLevels(first - row), rowRestarts(first - row), compared);
        const double after = rowStep(
            rowLevels(first - row), rowRestarts(first - row), rowLevels(first), rowRestarts(first), compared);
        if (own < 0 || after <= own * 4 + 10)
            continue;
        if (FVerbose)
            LOG_TRACE(this) << "Rows step apart at a block boundary before the failure: "
                            << Log::fieldName("Cut") << hexText(cut) << Log::fieldName("Step") << after
                            << Log::fieldName("OwnStep") << own;
        // The trials rewrite the MCU starts from the cut on, which the search at the failure needs
        // as the walk left them.
        const std::vector<uint64_t> kept(
            FMcuStarts.begin(), FMcuStarts.begin() + failing + (failing < FMcuStarts.size() ? 1 : 0));
        uint32_t index = failing;
        // A real edge of the picture can make the rows jump too: only a gap whose row continues
        // as the photo's own rows do is taken.
        if (searchGap(bitStream, index, FMcuStarts, gap, cut, block, true, std::min(after, own * 1.5 + 2))
            == gsFound) {
            mcuIndex = index;
            return true;
        }
        std::copy(kept.begin(), kept.end(), FMcuStarts.begin());
        break;
    }
    bitStream.seekBitPosition(failedAtBit);
    return false;
}
