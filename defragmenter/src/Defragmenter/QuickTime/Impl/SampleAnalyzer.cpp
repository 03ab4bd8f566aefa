// ContentRecognition::QuickTime::SampleAnalyzer.
#include "defragmenter/src/Defragmenter/QuickTime/Impl/SampleAnalyzer.h"

#include "defragmenter/src/Defragmenter/FileLayoutSection.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/FrameIterator.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/FrameParser.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/GapLengthCandidates.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/LogicalFile.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/SampleCollection.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/TrackInformation.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/DataView.h"

#include <algorithm>
#include <bit>
#include <set>

using namespace ContentRecognition::QuickTime;
using ContentRecognition::FileLayoutSection;

namespace {
// Checks whether a file's samples parse as frames at their presumed source positions, and finds
// the foreign gaps in an mdat where they stop doing so. initialize() must first create the parsers
// and select the samples they can examine; validateSamples() and defragmentMdat() then walk that
// selection with a FrameIterator. When a frame fails in defragmentMdat(), determineGap() tries
// candidate lengths and confirmGap() tests the frames that follow. The accepted gap goes into the
// section, whose gap sum shifts all later frames.
constexpr uint64_t Unknown = ~uint64_t(0);
}

std::string ContentRecognition::QuickTime::sampleAnalyzerResultText(ESampleAnalyzerResult result)
{
    switch (result) {
    case SamplesOk:
        return "SamplesOk";
    case SamplesIncorrect:
        return "SamplesIncorrect";
    case UnableToEvaluate:
        return "UnableToEvaluate";
    }
    return "(ESampleAnalyzerResult) " + std::to_string(uint32_t(result));
}

SampleAnalyzer::SampleAnalyzer(Utils::DataView* source, const std::shared_ptr<LogicalFile>& file, bool verbose)
    : FSource(source)
    , FFile(file)
    , FVerbose(verbose)
{
    initialize();
}

void SampleAnalyzer::dumpMembers(Log::ObjectDumper& dumper) const { dumper.member("FFile", FFile); }

void SampleAnalyzer::initialize()
{
    FInitialized = false;
    if (!FFile->hasSamples() && !FFile->createSampleCollection()) {
        LOG_WARNING(this) << "Could not create sample collection for " << Log::fieldName("FFile") << FFile.get();
        return;
    }
    FParsers.clear();
    uint32_t created = 0;
    const auto& tracks = FFile->tracks();
    for (uint32_t u = 0; u < tracks.size(); ++u) {
        for (const auto& [key, description] : tracks[u]->videoSampleDescriptions()) {
            auto parser = createVideoFrameParser(FSource, description.Format);
            // Null parsers are stored too; parserFor() hands them on as null, the same answer as
            // for an unlisted description.
            FParsers[u][key] = parser;
            if (!parser)
                continue;
            ++created;
            if (FVerbose)
                LOG_TRACE(this) << "Using video parser: " << Log::fieldName("Parser") << parser.get()
                                << Log::fieldName("TrackIndex") << u << Log::fieldName("Description") << description;
        }
        for (const auto& [key, description] : tracks[u]->audioSampleDescriptions()) {
            auto parser = createAudioFrameParser(FSource, description.Format);
            FParsers[u][key] = parser;
            if (!parser)
                continue;
            ++created;
            if (FVerbose)
                LOG_TRACE(this) << "Using audio parser: " << Log::fieldName("Parser") << parser.get()
                                << Log::fieldName("TrackIndex") << u << Log::fieldName("Description") << description;
        }
    }
    if (created == 0) {
        LOG_WARNING(this) << "No supported track formats";
        FParsers.clear();
        return;
    }
    // Only track and description pairs with a parser are passed on for selection, because a sample
    // without one makes validateSamples() stop and defragmentMdat() fail.
    std::set<std::pair<uint32_t, uint32_t>> selection;
    for (const auto& [u, byKey] : FParsers) {
        for (const auto& [key, parser] : byKey) {
            if (!parser)
                continue;
            parser->bind(FFile, u, key);
            selection.emplace(u, key);
        }
    }
    FFile->samples()->selectSamples(selection);
    FInitialized = !FFile->samples()->selectedSampleMap().empty();
}

FrameParser* SampleAnalyzer::parserFor(const FrameIterator& iterator) const
{
    const SampleSpecification& sample = iterator.sample();
    const auto track = FParsers.find(sample.TrackIndex);
    if (track == FParsers.end())
        return nullptr;
    const auto parser = track->second.find(sample.DescriptionIndex);
    return parser == track->second.end() ? nullptr : parser->second.get();
}

ESampleAnalyzerResult SampleAnalyzer::validateSamples(uint64_t parentBegin, uint64_t sourceBegin, uint32_t* initialMatches)
{
    uint32_t matches = 0;
    uint64_t validated = 0;
    uint64_t failed = 0;
    ESampleAnalyzerResult result = UnableToEvaluate;
    bool evaluable = FFile->hasSamples();
    if (evaluable) {
        FrameIterator iterator(FFile->samples()->selectedSampleMap(), parentBegin, sourceBegin);
        for (; !iterator.atEnd(); iterator.next()) {
            FrameParser* parser = parserFor(iterator);
            if (!parser) {
                evaluable = false;
                break;
            }
            if (parser->examineFrame(iterator.frameInfo(), nullptr)) {
                ++validated;
                // Counts only the frames before the first failure: with two good frames, a bad one
                // and three good ones, matches is 2 and validated is 5.
                if (failed == 0)
                    ++matches;
                continue;
            }
            if (FVerbose)
                LOG_TRACE(this) << std::hex << "Frame validation failed: " << Log::fieldName("FrameInfo")
                                << iterator.frameInfo() << Log::fieldName("FFile") << FFile.get();
            ++failed;
            // Both conditions must hold: at 101 failures the walk goes on with 1100 validated
            // frames but stops with 900.
            if (failed > 100 && double(failed) > double(validated) * 0.1) {
                if (FVerbose)
                    LOG_TRACE(this) << "Too many frame validation fails. " << Log::fieldName("FailedFrameCount")
                                    << failed << Log::fieldName("ValidatedFrameCount") << validated;
                break;
            }
        }
    }
    // Without a single validated frame, or when a frame has no parser, the result stays
    // UnableToEvaluate; failures alone do not give SamplesIncorrect.
    if (evaluable && validated != 0)
        result = failed == 0 ? SamplesOk : SamplesIncorrect;
    if (initialMatches)
        *initialMatches = matches;
    if (FVerbose)
        LOG_TRACE(this) << Log::fieldName("FailedFrameCount") << failed << Log::fieldName("ValidatedFrameCount")
                        << validated << Log::fieldName("Result") << sampleAnalyzerResultText(result);
    return result;
}

bool SampleAnalyzer::defragmentMdat(FileLayoutSection& section)
{
    if (!FInitialized)
        return false;
    // Without a known place the frame positions would be computed from all-ones values.
    if (section.sourceBegin() == Unknown || section.parentBegin() == Unknown || section.logicalLength() == Unknown)
        return false;
    // The total of foreign bytes the section can take, gaps already defined included. With an open
    // end it is what the source has left: size 10000, begin 1000 and length 6000 give 3000.
    uint64_t available;
    if (section.sourceEnd() == Unknown) {
        const uint64_t size = FSource->size();
        const uint64_t used = section.sourceBegin() + section.logicalLength();
        available = used <= size ? size - used : 0;
    } else {
        available = section.definedAndUndefinedGapSum();
        if (available == Unknown)
            return false;
    }
    FrameIterator iterator(FFile->samples()->selectedSampleMap(), section.parentBegin(), section.sourceBegin());
    while (!iterator.atEnd()) {
        FrameParser* parser = parserFor(iterator);
        if (!parser)
            return false;
        // The iterator places frames as if the mdat had no gaps, so the gaps found so far are
        // added here; after gaps of 4096 and 8192 a frame is read 12288 bytes further on.
        if (parser->examineFrame(iterator.shifted(section.definedGapSum()), nullptr)) {
            iterator.next();
            continue;
        }
        if (FVerbose)
            LOG_TRACE(this) << std::hex << "Frame validation failed: " << Log::fieldName("FrameInfo")
                            << iterator.shifted(section.definedGapSum()) << Log::fieldName("Section") << section;
        FileLayoutSectionGap gap;
        // On success determineGap() has moved the iterator past the failing frame, so the loop
        // does not examine it again. On failure the gaps added earlier stay in the section.
        if (!determineGap(iterator, section, available, gap)) {
            LOG_WARNING(this) << std::hex << "Could not reassemble mdat: " << Log::fieldName("Section") << section;
            return false;
        }
        section.addGap(gap);
        if (FVerbose)
            LOG_TRACE(this) << std::hex << "Defined gap #" << std::dec << section.gaps().size() - 1 << std::hex << ": "
                            << Log::fieldName("NewGap") << gap;
    }
    if (section.sourceEnd() == Unknown) {
        // With all samples placed, the end follows from begin, length and gaps: 1000, 6000 and
        // 2000 give 9000.
        const uint64_t end = section.sourceBegin() + section.logicalLength() + section.definedGapSum();
        section.assignSourceEnd(end);
        if (FVerbose)
            LOG_TRACE(this) << std::hex << "Set source end: " << Log::fieldName("Section") << section;
    } else if (section.definedAndUndefinedGapSum() != section.definedGapSum()) {
        if (FVerbose)
            LOG_TRACE(this) << std::hex << "End of samples, still need a gap: " << section;
        if (!iterator.atFirst()) {
            // At the end the iterator holds only an empty frame, so it steps back to the last
            // sample. The leftover bytes may begin anywhere from that sample's place to the
            // section's end, as no later frame narrows it down.
            iterator.previous();
            FileLayoutSectionGap gap;
            gap.FLength = section.undefinedGapSum();
            gap.FOffsetPossibilityBegin = iterator.frameInfo().OffsetInSource + section.definedGapSum();
            gap.FOffsetPossibilityEnd = section.sourceEnd();
            section.addGap(gap);
            if (FVerbose)
                LOG_TRACE(this) << std::hex << "Defined final gap #" << std::dec << section.gaps().size() - 1
                                << std::hex << ": " << Log::fieldName("NewGap") << gap;
        }
    }
    const uint64_t headerPosition = FSource->absolutePosition(0);
    uint32_t alignment = 1;
    if (headerPosition != 0)
        alignment = uint32_t(uint64_t(1) << std::min(std::countr_zero(headerPosition), 31));
    alignment = section.bestGapAlignment(alignment);
    section.setGapAlignment(alignment);
    if (section.allGapsDefined())
        LOG_INFO(this) << std::hex << "Gap calculation exact. " << Log::fieldName("Alignment") << alignment
                       << Log::fieldName("Section") << section;
    else
        LOG_INFO(this) << std::hex << "Gap calculation ambiguous. " << Log::fieldName("Alignment") << alignment
                       << Log::fieldName("Section") << section;
    return true;
}

bool SampleAnalyzer::determineGap(
    FrameIterator& iterator, FileLayoutSection& section, uint64_t available, FileLayoutSectionGap& gap)
{
    if (!FInitialized) {
        LOG_ERROR(this) << "Internal error";
        return false;
    }
    GapLengthCandidates candidates(section, available);
    const uint64_t defined = section.definedGapSum();
    // A gap longer than the reach would probe frames far ahead of the scan for every length.
    const uint64_t remaining = std::min(available >= defined ? available - defined : 0, FGapReach);
    FrameIterator q = iterator;
    // The frame after the failing one is the probe, as the gap may lie inside the failing frame,
    // which then parses at no shift. If the failing frame is the last, it has to be the probe
    // itself.
    q.next();
    if (q.atEnd())
        q.previous();
    FrameParser* parser = parserFor(q);
    uint64_t length = 0;
    // Lengths that are too long are skipped rather than ending the loop, since candidates
    // alternate between longer and shorter ones and a fitting one can still follow.
    while (parser && candidates.next(length)) {
        // A longer gap would push the following frames past the section's room.
        if (length > remaining)
            continue;
        const uint64_t shift = defined + length;
        if (!parser->examineFrame(q.shifted(shift), nullptr) || !confirmGap(q, shift))
            continue;
        iterator.next();
        // The probe was found behind the gap, so the gap begins no later than the probe's place
        // under the old shift: 0x9000 with 0x1000 already defined gives 0xA000. It must be taken
        // before q walks back.
        const uint64_t end = q.frameInfo().OffsetInSource + defined;
        while (!q.atFirst()) {
            q.previous();
            FrameParser* own = parserFor(q);
            // Frames that also parse at the new shift may lie behind the gap, so the possible
            // beginning moves back over them. The first that does not parse, or the first sample,
            // sets the earliest place.
            if (!own || !own->examineFrame(q.shifted(shift), nullptr))
                break;
        }
        gap.FLength = length;
        gap.FOffsetPossibilityBegin = q.frameInfo().OffsetInSource + defined;
        gap.FOffsetPossibilityEnd = end;
        return true;
    }
    if (FVerbose) {
        FrameIterator failing = iterator;
        LOG_TRACE(this) << std::hex << "Could not determine gap #" << std::dec << section.gaps().size() << std::hex
                        << ": " << Log::fieldName("FailingFrame") << failing.shifted(defined)
                        << Log::fieldName("Section") << section;
    }
    return false;
}

bool SampleAnalyzer::confirmGap(const FrameIterator& q, uint64_t shift)
{
    FrameIterator walk = q;
    uint32_t total = 0;
    // Up to five frames, the probe included, must parse at this shift, and a total score of 10
    // settles it sooner: scores of 4, 3 and 3 accept after three frames. Five frames scoring 1
    // each also pass, as does a walk that reaches the end of the samples without a failure.
    for (uint32_t examined = 0; examined < 5 && !walk.atEnd(); ++examined) {
        FrameParser* parser = parserFor(walk);
        uint32_t score = 0;
        if (!parser || !parser->examineFrame(walk.shifted(shift), &score))
            return false;
        total += score;
        if (total >= 10)
            return true;
        walk.next();
    }
    return true;
}
