// ContentRecognition::ContentAnalyzerImpl: the scan loop, candidate selection, pending files and
// temporary disabling.
#include "contentrecognition/src/ContentAnalyzerImpl.h"

#include "contentrecognition/src/ContentAnalyzerScanView.h"
#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentSearchDB.h"
#include "contentrecognition/src/ContentTypeDefinition.h"
#include "contentrecognition/src/ContentTypeImpl.h"
#include "contentrecognition/src/ContentTypeRegister.h"
#include "contentrecognition/src/DefragManagerInterface.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/DataAccessError.h"
#include "foundation/src/Utils/DataView.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>

using namespace ContentRecognition;
using ErrorCodes::EResult;

namespace {

// Walks a source block by block and turns header matches into recognized files. After begin has
// built the header index and the view, scanStep moves the view over the positions of one block. At
// each, doScanStep collects candidates through recognize and either reports a result or leaves the
// file pending until a later file, its size limit or the scan's end closes it. Reported files go
// through finalize into the result queue, or are held back until the reassembly has passed them.
// The steps share the view, the waiting lists and FEndOfRecognizedData, which end resets.
constexpr uint64_t NoOffset = ~uint64_t(0);
/// The reassembly looks for headers at multiples of this offset.
constexpr uint64_t ReassemblyGrid = 4096;
/// The scanned range is handed over to the reassembly at multiples of this offset.
constexpr uint64_t ReassemblyHandOff = 262144;
/// While hand-offs wait, how often the scan looks whether the reassembly is ready for them.
constexpr uint64_t DeferredPoll = 65536;

// Adds offsets without wrapping: with b = 20, an a above NoOffset - 20 gives NoOffset. A huge
// maximum size or search range thus stays beyond the scan's positions instead of turning into a
// small offset.
uint64_t saturatingAdd(uint64_t a, uint64_t b) { return a > NoOffset - b ? NoOffset : a + b; }

} // namespace

ContentAnalyzerImpl::ContentAnalyzerImpl()
    : ContentAnalyzerImpl(ContentTypeRegister::instance())
{
}

// Content types, definitions, disable counters and type masks run in parallel: one type index, the
// entry's place in the register, addresses all of them.
ContentAnalyzerImpl::ContentAnalyzerImpl(const ContentTypeRegister& contentTypes)
    : FRegister(contentTypes)
{
    const uint32_t count = FRegister.size();
    FContentTypes.reserve(count);
    FDefinitions.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const ContentTypeDefinition* definition = FRegister.entry(i).Definition;
        FContentTypes.push_back(std::make_unique<ContentTypeImpl>(definition, this));
        FDefinitions.push_back(definition);
        // strnlen bounds the read for a name that fills its array without a terminator. emplace
        // leaves an existing entry alone, so the first of equal names is the one found later.
        FTypeIndexByName.emplace(
            std::string(definition->Name, ::strnlen(definition->Name, ContentTypeDefinition::NameSize)), i);
    }
    FDisableCount.assign(count, 0);
    FActive.resize(count);
    FActiveOffGrid.resize(count);
}

ContentAnalyzerImpl::~ContentAnalyzerImpl()
{
    if (isScanning())
        (void)end();
}

ContentType* ContentAnalyzerImpl::contentType(uint32_t index) const
{
    return index < FContentTypes.size() ? FContentTypes[index].get() : nullptr;
}

ContentType* ContentAnalyzerImpl::findContentType(std::string_view name) const
{
    const auto found = FTypeIndexByName.find(name);
    return found == FTypeIndexByName.end() ? nullptr : FContentTypes[found->second].get();
}

EResult ContentAnalyzerImpl::setOverlapping(bool overlapping)
{
    if (isScanning())
        return ErrorCodes::resActive;
    FOverlapping = overlapping;
    return ErrorCodes::resOK;
}

EResult ContentAnalyzerImpl::setDefragmentation(bool defragmentation)
{
    if (isScanning())
        return ErrorCodes::resActive;
    FDefragmentation = defragmentation;
    return ErrorCodes::resOK;
}

EResult ContentAnalyzerImpl::setReassemblyOptions(const ReassemblyOptions& options)
{
    if (isScanning())
        return ErrorCodes::resActive;
    FReassemblyOptions = options;
    return ErrorCodes::resOK;
}

// The sector bounds are byte offsets inside a block: with 512-byte blocks, 0 and 1 examine just
// the first byte of each block, 0 and 512 make each byte a position. Equal bounds are accepted;
// the scan then advances without examining anything.
EResult ContentAnalyzerImpl::begin(
    Utils::DataView& source, uint64_t blockCount, uint32_t sectorBegin, uint32_t sectorEnd)
{
    if (isScanning())
        return ErrorCodes::resActive;
    const uint32_t blockSize = source.blockSize();
    if (source.blockCount() == 0 || sectorBegin > sectorEnd || sectorEnd > blockSize
        || sectorBegin >= blockSize)
        return ErrorCodes::resInvalidParameter;
    // Blocks the source does not have would end the scan at its end with a read error.
    if (blockCount > source.blockCount()) {
        LOG_WARNING(this) << "Block count " << blockCount << " beyond the source's " << source.blockCount();
        return ErrorCodes::resInvalidParameter;
    }
    if (FDefragmentation && !DefragManagerInterface::hasFactory()) {
        LOG_WARNING(this) << "Reassembly of fragmented files is not available";
        return ErrorCodes::resNotImplemented;
    }

    FEndBlock = blockCount;
    FSource = &source;
    FBlockSize = blockSize;
    FScanEnd = blockCount * blockSize;
    FEndOfRecognizedData = 0;
    FCurrentBlock = FBeginBlock = 0;
    FSectorBegin = sectorBegin;
    FSectorEnd = sectorEnd;
    FError = ErrorCodes::resOK;
    // Cleared here and not in end, so that the ranges of a stopped scan can still be read until
    // the next begin.
    FUnreadableRanges.clear();
    FUnreadableBegin = NoOffset;

    FSearchDb = std::make_shared<ContentSearchDB>();
    for (const ContentTypeDefinition* definition : FDefinitions) {
        const uint32_t count = definition->searchPatternCount();
        for (uint32_t i = 0; i < count; ++i)
            FSearchDb->addPattern(definition->SearchPatterns[i].Length, definition->SearchPatterns[i].Bytes);
    }
    if (FDefragmentation) {
        FDefragManager = DefragManagerInterface::create(source);
        if (!FDefragManager) {
            LOG_WARNING(this) << "Reassembly of fragmented files is not available";
            return ErrorCodes::resNotImplemented;
        }
        FDefragManager->setOptions(FReassemblyOptions, FScanEnd);
    }

    FScanView
        = std::make_shared<ContentAnalyzerScanView>(&source, FBeginBlock * blockSize, FScanEnd, FSearchDb);
    FScanView->hint(FScanView->blockCount() * blockSize);

    // All types go into the index once; the active ones are chosen at each lookup.
    FHeaderTrie.build(FDefinitions);
    // Reserved once so that the lists need not grow at each position. A match adds at most one
    // candidate, so the same bound serves all three.
    FMatches.reserve(FHeaderTrie.maxMatches());
    FMatchScratch.reserve(FHeaderTrie.maxMatches());
    FCandidates.reserve(FHeaderTrie.maxMatches());
    // The type masks and window lengths are worked out at the first position, by
    // rebuildHeaderIndex.
    FHeaderIndexDirty = true;
    return ErrorCodes::resOK;
}

// Examines one block and then advances by one. On an error the block counter stays where it is,
// and later calls return the same error without scanning. Past the last block a call does nothing
// and returns resOK.
EResult ContentAnalyzerImpl::scanStep()
{
    if (!isScanning())
        return ErrorCodes::resInactive;
    if (FError != ErrorCodes::resOK)
        return FError;
    if (FCurrentBlock >= FEndBlock)
        return ErrorCodes::resOK;

    const uint64_t blockStart = FCurrentBlock * FBlockSize;
    // The mask test picks the first block that starts in each 65536-byte stretch, also when the
    // block size does not divide it; with 512-byte blocks that is one block in 128. The front of a
    // non-empty queue is a hand-off, not a file, so its offset can be subtracted. With a lag of
    // 1048576 and the oldest hand-off at 262144, the scan waits for the reassembly once it reaches
    // 1310720.
    if (!FDeferred.empty() && (blockStart & (DeferredPoll - 1)) < FBlockSize)
        catchUpDeferred(blockStart - FDeferred.front().FHandOff >= FReassemblyOptions.FHandOffLag);
    for (uint32_t s = FSectorBegin; s < FSectorEnd; ++s) {
        const uint64_t position = blockStart + s;
        FScanView->setWindowBegin(position);
        const EResult result = doScanStep();
        if (result != ErrorCodes::resOK) {
            // what was found before the failure is delivered as it would have been
            if (FDefragManager)
                catchUpDeferred(true);
            FError = result;
            return result;
        }
        // Comes after the position was examined, so its files are already delivered or queued
        // ahead of this hand-off.
        if (FDefragManager)
            handOffToReassembly(blockStart);
        // With overlapping off, the first position inside a recognized file ends the work on this
        // block. That file may be the one just found at the position itself.
        if (!FOverlapping && position < FEndOfRecognizedData)
            break;
    }
    // Served after the block's positions, so that a search requested in this block is also looked
    // up in the block's own bytes.
    if (!FFarSearches.empty())
        serveFarSearches(blockStart);
    ++FCurrentBlock;
    // The order matters. Closing the pending files can still add to the deferred queue, which has
    // to be emptied before the last scanUntil. The held-back files are settled before finalize, so
    // the layouts of those reported as carved are known to the reassembly by then. Assembled files
    // are taken before and after finalize, as both calls may produce some.
    if (FCurrentBlock == FEndBlock) {
        FFarSearches.clear();
        flushPendingAtScanEnd();
        closeUnreadableRange(FScanEnd);
        if (FDefragManager) {
            catchUpDeferred(true);
            // Headers past the last hand-off would be lost without this last one.
            FDefragManager->scanUntil(FScanEnd);
            takeAssembledFiles();
            releaseHeldBack(NoOffset);
            FDefragManager->finalize();
            takeAssembledFiles();
        }
    }
    return ErrorCodes::resOK;
}

EResult ContentAnalyzerImpl::end()
{
    if (!isScanning())
        return ErrorCodes::resInactive;
    // Has to come before the counters are reset, because currentPosition is computed from them.
    // After a finished scan the range is closed already and this call changes nothing.
    closeUnreadableRange(currentPosition());
    FCurrentBlock = FBeginBlock = FEndBlock = 0;
    FSectorBegin = FSectorEnd = 0;
    FScanView.reset();
    FDefragManager.reset();
    FHeldBack.clear();
    FDeferred.clear();
    FEndOfRecognizedData = 0;
    FResults.clear();
    FHeaderTrie.clear();
    FError = ErrorCodes::resOK;
    std::fill(FDisableCount.begin(), FDisableCount.end(), 0);
    FDisabledUntil.clear();
    FFarSearches.clear();
    FPending.clear();
    FCandidates.clear();
    FSource = nullptr;
    FHeaderIndexDirty = true;
    return ErrorCodes::resOK;
}

// Counts in whole blocks: while a step runs it is the start of the block being examined, and it
// moves on only when the step succeeds.
uint64_t ContentAnalyzerImpl::currentPosition() const
{
    return isScanning() ? FCurrentBlock * FBlockSize : 0;
}

uint64_t ContentAnalyzerImpl::totalSize() const
{
    // One and not zero without a scan, so that progress computed as position over size gives 0 / 1
    // and no division by zero.
    return isScanning() ? (FEndBlock - FBeginBlock) * FBlockSize : 1;
}

bool ContentAnalyzerImpl::isFinished() const { return isScanning() && FCurrentBlock >= FEndBlock; }

bool ContentAnalyzerImpl::popResult(RecognizedFile& file)
{
    if (FResults.empty())
        return false;
    file = std::move(FResults.front());
    FResults.pop_front();
    return true;
}

bool ContentAnalyzerImpl::isTypeActive(uint32_t typeIndex, bool alignedPosition) const
{
    // The reassembly's types stay active on its grid: what the reassembly cannot handle there
    // (a progressive JPEG, a file it finds no gap for) is still carved.
    (void)alignedPosition;
    return FContentTypes[typeIndex]->isEnabled() && FDisableCount[typeIndex] == 0;
}

// Recomputes which types take part in a lookup and how many bytes that lookup needs. The trie
// itself is kept, as it holds all types. It has to run again whenever a type is disabled or comes
// back, which FHeaderIndexDirty signals to doScanStep.
void ContentAnalyzerImpl::rebuildHeaderIndex()
{
    if (!FHeaderTrie.isBuilt())
        FHeaderTrie.build(FDefinitions);
    for (uint32_t i = 0; i < FContentTypes.size(); ++i) {
        FActive.set(i, isTypeActive(i, true));
        FActiveOffGrid.set(i, isTypeActive(i, false));
    }
    FWindowLength = FHeaderTrie.windowLength(FActive);
    FWindowLengthOffGrid = FHeaderTrie.windowLength(FActiveOffGrid);
    FHeaderIndexDirty = false;
}

// Null means that no recognizer could be made, which both callers turn into resInternalError and
// so into a stopped scan. The recognizer is given a bare pointer to the view, so whoever keeps the
// recognizer has to keep that view alive as well.
std::shared_ptr<ContentRecognizer> ContentAnalyzerImpl::createRecognizer(
    uint32_t typeIndex, ContentAnalyzerScanView* view)
{
    try {
        return FRegister.createRecognizer(*FContentTypes[typeIndex], typeIndex, view);
    } catch (const std::out_of_range&) {
        LOG_ERROR(this) << "No recognizer for type index " << typeIndex;
        return nullptr;
    }
}

// Fills the list with the candidates at the view's position, in the order of the matches. Types
// that need more than a header have to confirm through analyze or keepCutWalk first; one that does
// neither may still ask to wait for bytes further on. Unreadable data leaves the list empty but
// returns resOK, so the scan goes on with the next position.
EResult ContentAnalyzerImpl::recognize(std::vector<Candidate>& list)
{
    const uint64_t position = FScanView->windowBegin();
    if (!FOverlapping && position < FEndOfRecognizedData)
        return ErrorCodes::resOK;

    // The reassembly looks for its headers on the 4096-byte grid only; elsewhere its types are
    // carved as without it, so that nothing the plain scan finds is lost.
    const bool onGrid = (position & (ReassemblyGrid - 1)) == 0;
    const TypeMask& active = onGrid ? FActive : FActiveOffGrid;
    const uint32_t windowLength = onGrid ? FWindowLength : FWindowLengthOffGrid;
    // Only near the scan's end can the window be shorter than the types need.
    const uint32_t length = FScanEnd - position >= windowLength
        ? windowLength
        : uint32_t(std::min<uint64_t>(windowLength, FScanView->size()));
    if (length == 0)
        return ErrorCodes::resOK;
    const uint8_t* window = FScanView->data(0, length);
    if (!window) {
        // A cancelled scan ends here; unreadable data only costs the positions on it.
        if (FSource->isCancelled())
            return ErrorCodes::resDataViewError;
        noteUnreadable(position);
        return ErrorCodes::resOK;
    }
    if (FUnreadableBegin != NoOffset)
        closeUnreadableRange(position);

    // Every pattern is compared here, before any recognizer runs and moves the view's buffers.
    FHeaderTrie.collect(window, length, active, FMatchScratch, FMatches);
    // A type whose file cannot begin here costs no recognizer (erased flash, which matches the
    // one-byte patterns of the audio streams everywhere).
    std::erase_if(FMatches,
        [&](const HeaderIndex::Match& match) { return !FRegister.mayStartAt(match.TypeIndex, window, length); });
    for (const HeaderIndex::Match& match : FMatches) {
        const ContentTypeDefinition& definition = definitionOf(match.TypeIndex);
        if (definition.ValidationMethod == vmHeaderMatch) {
            // The header alone is enough here. doScanStep makes the recognizer when the
            // candidate's turn comes, so none is made if an earlier candidate wins.
            list.push_back(Candidate { match.TypeIndex, nullptr, nullptr });
            continue;
        }
        std::shared_ptr<ContentRecognizer> recognizer = createRecognizer(match.TypeIndex, FScanView.get());
        if (!recognizer)
            return ErrorCodes::resInternalError;
        recognizer->allowFarSearches();
        bool found = false;
        try {
            found = recognizer->analyze();
        } catch (const Utils::DataAccessError& error) {
            LOG_WARNING(this) << "DataAccessError " << error;
        } catch (const std::exception& error) {
            LOG_WARNING(this) << "Recognizer of " << definition.Name << " failed: " << error;
        } catch (...) {
            // Data from a damaged medium must never end the scan, whatever a recognizer throws.
            LOG_WARNING(this) << "Recognizer of " << definition.Name << " failed";
        }
        // A file the source ends inside: the scan view runs to the scan's end.
        if (!found)
            found = recognizer->keepCutWalk();
        ContentRecognizer::FarSearch search;
        // The view is stored beside the recognizer because a later match at this position may
        // replace FScanView, while this recognizer still reads through the view it was made on.
        if (found)
            list.push_back(Candidate { match.TypeIndex, std::move(recognizer), FScanView });
        else if (recognizer->farSearch(search))
            waitForFarSearch(match.TypeIndex, recognizer, search);
    }
    return ErrorCodes::resOK;
}

// Turns a search range relative to the file's start into source offsets and keeps the recognizer
// until the scan gets there. A request for 1000 to 5000 made at 8192 waits for places from 9192 up
// to, but not including, 13192. A request without a pattern, or with nothing left of its range
// before the scan's end, is dropped, and so is the candidate.
void ContentAnalyzerImpl::waitForFarSearch(uint32_t typeIndex, const std::shared_ptr<ContentRecognizer>& recognizer,
    const ContentRecognizer::FarSearch& search)
{
    const uint64_t start = FScanView->windowBegin();
    const uint64_t from = saturatingAdd(start, search.From);
    const uint64_t to = std::min(saturatingAdd(start, search.To), FScanEnd);
    if (search.Length == 0 || !search.Pattern || from >= to)
        return;
    if (FFarSearches.size() >= MaxFarSearches) {
        LOG_WARNING(this) << definitionOf(typeIndex).Name << " at " << start << " not kept: "
                          << FFarSearches.size() << " candidates wait already";
        return;
    }
    FarSearchWait wait;
    wait.TypeIndex = typeIndex;
    wait.Recognizer = recognizer;
    wait.View = FScanView;
    wait.Start = start;
    // Copied, so that the wait does not depend on the memory the recognizer pointed to.
    wait.Pattern.assign(search.Pattern, search.Pattern + search.Length);
    wait.From = from;
    wait.To = to;
    FFarSearches.push_back(std::move(wait));
    // The waiting recognizer reads through the view it was made on, which must stay here.
    FScanView = FScanView->clone();
}

// Looks for the waiting patterns in the block just scanned and offers each place to the
// recognizers whose range covers it. A wait takes part in each block its range touches, until its
// recognizer accepts a place or the range is behind the scan.
void ContentAnalyzerImpl::serveFarSearches(uint64_t blockStart)
{
    const uint64_t blockEnd = std::min(saturatingAdd(blockStart, FBlockSize), FScanEnd);
    // The places first: a recognizer's reads may move the buffer they are found in. Waits for
    // one pattern (all of them, in practice) share its search.
    std::vector<std::pair<size_t, uint64_t>> hits; // wait index, absolute place
    // The keys point at patterns inside FFarSearches. They stay valid because nothing is added to
    // or removed from that list before the last loop.
    std::vector<std::pair<const std::vector<uint8_t>*, std::vector<uint64_t>>> searched;
    for (size_t i = 0; i < FFarSearches.size(); ++i) {
        const FarSearchWait& wait = FFarSearches[i];
        if (wait.From >= blockEnd || wait.To <= blockStart)
            continue;
        auto places = std::find_if(
            searched.begin(), searched.end(), [&](const auto& entry) { return *entry.first == wait.Pattern; });
        if (places == searched.end()) {
            places = searched.emplace(searched.end(), &wait.Pattern, std::vector<uint64_t>());
            const size_t length = wait.Pattern.size();
            // Reads length - 1 bytes beyond the block, so that a pattern starting in its last
            // bytes is seen whole: for a block ending at 1024 and a 4-byte pattern the read goes
            // to 1027. Matches have to start before the block's end, since later starts belong to
            // the next block and would otherwise be found twice.
            const uint64_t readEnd = std::min(blockEnd + length - 1, FScanEnd);
            const uint8_t* bytes = FSource->data(blockStart, uint32_t(readEnd - blockStart));
            // Bytes that cannot be read count as none: no place is found in this block, and a wait
            // whose range goes further carries on.
            const size_t count = bytes ? size_t(readEnd - blockStart) : 0;
            const size_t starts = size_t(blockEnd - blockStart);
            for (size_t at = 0; at < starts && at + length <= count; ++at) {
                const void* first = std::memchr(bytes + at, wait.Pattern[0], starts - at);
                if (!first)
                    break;
                at = size_t(static_cast<const uint8_t*>(first) - bytes);
                if (at + length <= count && std::memcmp(bytes + at, wait.Pattern.data(), length) == 0)
                    places->second.push_back(blockStart + at);
            }
        }
        for (const uint64_t place : places->second)
            hits.emplace_back(i, place);
    }

    std::vector<bool> done(FFarSearches.size(), false);
    for (const auto& [index, place] : hits) {
        FarSearchWait& wait = FFarSearches[index];
        // The places were collected for the whole block and shared by pattern, so they may lie
        // outside this wait's own range.
        if (done[index] || place < wait.From || place >= wait.To)
            continue;
        bool answered = false;
        try {
            answered = wait.Recognizer->offerFarMatch(place - wait.Start);
        } catch (...) {
            // Data from a damaged medium must never end the scan.
            LOG_WARNING(this) << "Recognizer of " << definitionOf(wait.TypeIndex).Name << " failed at " << place;
        }
        if (answered) {
            // Reported at the start noted when the search was requested, not at the position the
            // scan has reached since.
            reportResults(wait.TypeIndex, wait.Start, *wait.Recognizer);
            done[index] = true;
        }
    }
    // Goes backwards so that an erase does not shift the entries still to be visited. A wait whose
    // range ends within this block has had its last chance.
    for (size_t i = FFarSearches.size(); i-- > 0;) {
        if (done[i] || FFarSearches[i].To <= blockEnd)
            FFarSearches.erase(FFarSearches.begin() + ptrdiff_t(i));
    }
}

// Types whose disabling has run out come back first, so that they can match at this very position;
// the masks are refreshed next, and only then are candidates collected. A candidate whose size is
// not calculated by its recognizer becomes pending and the loop goes on, while the first one with
// a result of its own ends it.
EResult ContentAnalyzerImpl::doScanStep()
{
    const uint64_t position = FScanView->windowBegin();
    reenableUntilOffset(position);
    if (FHeaderIndexDirty)
        rebuildHeaderIndex();

    FCandidates.clear();
    const EResult recognized = recognize(FCandidates);
    if (recognized != ErrorCodes::resOK) {
        FCandidates.clear();
        return recognized;
    }
    // Closes pending files whose largest allowed end is at or before this position, even when
    // nothing was recognized here.
    flushPendingUntil(position, position);

    EResult stepResult = ErrorCodes::resOK;
    for (Candidate& candidate : FCandidates) {
        const uint32_t typeIndex = candidate.TypeIndex;
        const ContentTypeDefinition& definition = definitionOf(typeIndex);
        LOG_DEBUG(this) << "Recognized " << Log::fieldName("CurCTD") << definition;
        if (!candidate.Recognizer) {
            candidate.Recognizer = createRecognizer(typeIndex, FScanView.get());
            if (!candidate.Recognizer) {
                stepResult = ErrorCodes::resInternalError;
                break;
            }
            candidate.View = FScanView;
        }

        if (definition.SizeCalculationMethod != scmRecognizer) {
            // The view stays with the pending file, at its start; the scan goes on with a copy.
            std::shared_ptr<ContentAnalyzerScanView> pendingView = candidate.View;
            // Only the view the scan is using has to be replaced. A far search or an earlier
            // pending candidate at this position may have done so already.
            if (pendingView == FScanView)
                FScanView = pendingView->clone();
            // A new pending file closes the one before it, so at most one is pending at a time. Of
            // several such candidates at one position the last stays: the earlier ones are closed
            // with no length and dropped.
            flushAllPending();
            FEndOfRecognizedData = std::max(FEndOfRecognizedData, position);
            // The key is the furthest end the type allows: a start of 4096 and a maximum size of
            // 1000000 give 1004096.
            const uint64_t maxEnd = saturatingAdd(position, definition.MaxAllowedSize);
            FPending.emplace(maxEnd, PendingFile { typeIndex, candidate.Recognizer, std::move(pendingView) });
            LOG_DEBUG(this) << "Queued pending recognized " << definition.Name << " with max size "
                            << definition.MaxAllowedSize << " and max end offset " << maxEnd;
            continue;
        }

        ContentRecognizer& recognizer = *candidate.Recognizer;
        EResult analyzed = ErrorCodes::resOK;
        try {
            analyzed = recognizer.analyzeResult();
        } catch (const Utils::DataAccessError& error) {
            // The results added before the error decide.
            LOG_WARNING(this) << "DataAccessError " << error;
        } catch (const std::exception& error) {
            LOG_WARNING(this) << "Recognizer of " << definition.Name << " failed: " << error;
            // Unlike after a read error, results added before this failure are not used; the next
            // candidate at the position gets its turn.
            continue;
        } catch (...) {
            LOG_WARNING(this) << "Recognizer of " << definition.Name << " failed";
            continue;
        }
        if (analyzed != ErrorCodes::resOK) {
            stepResult = analyzed;
            break;
        }
        // Without a result the match does not count: pending files stay open and the next
        // candidate is tried.
        if (recognizer.results().empty() && !recognizer.keepCutWalk())
            continue;

        // The candidate wins, even when the size check rejects all its results.
        flushAllPending();
        reportResults(typeIndex, position, recognizer);
        break;
    }
    FCandidates.clear();
    return stepResult;
}

// Checks each result, moves it from offsets relative to the file to source offsets and cuts it at
// the scan's end. With a scan end of 1000000, a 4096-byte file at 999000 is checked with its full
// 4096 bytes, then cut to 999000 up to 1000000 and marked as running past the end. As the check
// comes before the cut, what is reported may be smaller than the type's minimum.
void ContentAnalyzerImpl::reportResults(uint32_t typeIndex, uint64_t position, const ContentRecognizer& recognizer)
{
    const ContentTypeDefinition& definition = definitionOf(typeIndex);
    for (const ContentRecognizer::Result& result : recognizer.results()) {
        const uint64_t size = result.Layout.sum();
        if (size < definition.MinAllowedSize || size > definition.MaxAllowedSize) {
            LOG_WARNING(this) << "Calculated size " << size << " outside min/max range "
                              << definition.MinAllowedSize << "-" << definition.MaxAllowedSize
                              << " of type " << definition.Name;
            continue;
        }
        Utils::ExtentSet layout = result.Layout;
        layout.shift(position);
        bool runsPastEnd = result.RunsPastEnd;
        // A header may announce more than the source still holds (a file cut off by the end
        // of the device or image): what exists is recovered, nothing past the end is read.
        if (layout.endPos() > FScanEnd) {
            runsPastEnd = true;
            LOG_INFO(this) << definition.Name << " at " << position << " reaches " << layout.endPos()
                           << ", past the end of the scan at " << FScanEnd << "; cut there";
            layout.subtract(Utils::Extent(FScanEnd, layout.endPos()));
            if (layout.empty())
                continue;
        }
        const uint64_t end = std::min(saturatingAdd(position, size), FScanEnd);
        FEndOfRecognizedData = std::max(FEndOfRecognizedData, end);
        if (definition.hasFlag(ctfDisableInsideFile))
            tempDisable(typeIndex, end);
        // What the walk learned holds for the whole file only.
        finalize(typeIndex, result.FileType, layout, result.NameHint, runsPastEnd,
            runsPastEnd ? nullptr : result.Identified);
    }
}

// Counts instead of setting a flag, because a type can be disabled for more than one file at a
// time and may come back only after the last of them. With an end of 5096 the type is off at 4608
// and on again at 5120. An end already behind the scan is undone at the next position.
void ContentAnalyzerImpl::tempDisable(uint32_t typeIndex, uint64_t until)
{
    LOG_INFO(this) << "tempDisable " << definitionOf(typeIndex).Name << " until " << until;
    ++FDisableCount[typeIndex];
    FDisabledUntil.emplace(until, typeIndex);
    FHeaderIndexDirty = true;
}

// The entries are ordered by end offset, so looking at the front is enough. Ends are exclusive: a
// file ending at 8192 frees its type at 8192 itself.
void ContentAnalyzerImpl::reenableUntilOffset(uint64_t position)
{
    while (!FDisabledUntil.empty() && FDisabledUntil.begin()->first <= position) {
        const uint32_t typeIndex = FDisabledUntil.begin()->second;
        LOG_INFO(this) << "reenable " << definitionOf(typeIndex).Name << " at " << position;
        FDisabledUntil.erase(FDisabledUntil.begin());
        if (--FDisableCount[typeIndex] == 0)
            FHeaderIndexDirty = true;
    }
}

// The start is read from the file's own view, which is why the scan has to go on with a clone and
// leave this one where it was. No size was calculated, so the layout is simply one extent from
// there to the given end.
void ContentAnalyzerImpl::finalizePending(PendingFile& pending, uint64_t end)
{
    const uint64_t start = pending.View->windowBegin();
    const ContentTypeDefinition& definition = definitionOf(pending.TypeIndex);
    if (end <= start) {
        // Closed by another header at its own position: nothing of it to recover.
        LOG_DEBUG(this) << "Dropped empty pending " << definition.Name << " at " << start;
    } else {
        Utils::ExtentSet layout;
        layout.append(start, end);
        finalize(pending.TypeIndex, definition.primaryFileType(), layout, std::string());
    }
    pending.View.reset();
    pending.Recognizer.reset();
}

// The two offsets do different work: limit selects the files by their furthest allowed end, while
// end is where the selected files are closed. flushAllPending passes NoOffset as the limit to
// close them all at the current position.
void ContentAnalyzerImpl::flushPendingUntil(uint64_t end, uint64_t limit)
{
    while (!FPending.empty() && FPending.begin()->first <= limit) {
        finalizePending(FPending.begin()->second, end);
        FPending.erase(FPending.begin());
    }
}

void ContentAnalyzerImpl::flushAllPending() { flushPendingUntil(FScanView->windowBegin(), NoOffset); }

// No later header can close these files any more, so each runs to its furthest allowed end or to
// the scan's end, whichever comes first.
void ContentAnalyzerImpl::flushPendingAtScanEnd()
{
    while (!FPending.empty()) {
        finalizePending(FPending.begin()->second, std::min(FPending.begin()->first, FScanEnd));
        FPending.erase(FPending.begin());
    }
}

// Builds the record and chooses its way out. With the reassembly on, a file of a defragmentable
// type at 8192 lies on the 4096-byte grid and is held back, while one at 8704 does not and goes to
// the results.
void ContentAnalyzerImpl::finalize(uint32_t typeIndex, FileInf::EFileType fileType, const Utils::ExtentSet& layout,
    const std::string& name, bool runsPastEnd, std::shared_ptr<const FileInf::FileInfo> identified)
{
    const ContentTypeDefinition& definition = *FRegister.entry(typeIndex).Definition;
    if (layout.size() == 1) {
        LOG_DEBUG(this) << "finalize '" << definition.Name << "' Offset " << layout.front().begin() << " EOF "
                        << layout.front().end() << " Size " << layout.sum();
    } else {
        LOG_DEBUG(this) << "finalize '" << definition.Name << "' Extent count " << uint64_t(layout.size())
                        << " Size " << layout.sum();
    }
    // A file the reassembly may assemble itself waits until it has passed the header: the
    // reassembled file replaces it, one the reassembly cannot handle is reported as carved.
    const bool heldBack = FDefragManager && definition.hasFlag(ctfDefragmentable)
        && (layout.beginPos() & (ReassemblyGrid - 1)) == 0;
    RecognizedFile file;
    file.FContentType = FContentTypes[typeIndex].get();
    file.FFileType = fileType;
    file.FLayout = layout;
    file.FRunsPastEnd = runsPastEnd;
    file.FIdentified = std::move(identified);
    // std::string::copy writes no terminator, and the length given leaves the last character of
    // the array untouched.
    if (definition.NameFromRecognizer == 1)
        name.copy(file.FName, RecognizedFile::NameSize - 1);
    // While hand-offs wait, the file queues behind them, so the reassembly gets files and
    // hand-offs in the order the scan produced them.
    if (!FDeferred.empty())
        FDeferred.push_back({ NoOffset, heldBack, std::move(file) });
    else
        deliverRecognized(std::move(file), heldBack);
}

// A file that is not held back is made known to the reassembly as allocated space before it enters
// the results. For a held-back file this is left to releaseHeldBack, since the reassembly may
// still assemble that file itself.
void ContentAnalyzerImpl::deliverRecognized(RecognizedFile&& file, bool heldBack)
{
    if (FDefragManager && !heldBack)
        FDefragManager->addAllocatedLayout(file.FLayout);
    (heldBack ? FHeldBack : FResults).push_back(std::move(file));
}

// Acts only at multiples of 262144. The hand-off happens at once when none is queued and either no
// lag is allowed or the reassembly would not wait. Once one is queued, later ones queue behind it
// even if the reassembly is ready for them, which keeps them in order.
void ContentAnalyzerImpl::handOffToReassembly(uint64_t offset)
{
    if ((offset & (ReassemblyHandOff - 1)) != 0)
        return;
    if (FDeferred.empty() && (FReassemblyOptions.FHandOffLag == 0 || !FDefragManager->wouldWait(offset))) {
        handOffNow(offset);
        return;
    }
    FDefragManager->prepareAhead(offset);
    DeferredStep step;
    step.FHandOff = offset;
    FDeferred.push_back(std::move(step));
}

// Replays the queue from its front. Without wait it stops at the first hand-off the reassembly is
// not ready for, so what remains starts with a hand-off, as scanStep expects; with wait it empties
// the queue.
void ContentAnalyzerImpl::catchUpDeferred(bool wait)
{
    while (!FDeferred.empty()) {
        DeferredStep& step = FDeferred.front();
        if (step.FHandOff != NoOffset) {
            if (!wait && FDefragManager->wouldWait(step.FHandOff))
                return;
            handOffNow(step.FHandOff);
        } else {
            deliverRecognized(std::move(step.FFile), step.FHeldBack);
        }
        FDeferred.pop_front();
    }
}

// The reassembly has to pass the offset before releaseHeldBack asks it about the headers there.
void ContentAnalyzerImpl::handOffNow(uint64_t offset)
{
    FDefragManager->scanUntil(offset);
    takeAssembledFiles();
    releaseHeldBack(offset);
}

// Settles the held-back files that begin before the offset. If the reassembly has a header there,
// the carved record is dropped in favour of its own; otherwise it is reported and its layout
// marked as allocated. At a hand-off of 262144 a file at 258048 is settled, while one at 262144
// waits for the next.
void ContentAnalyzerImpl::releaseHeldBack(uint64_t offset)
{
    for (auto file = FHeldBack.begin(); file != FHeldBack.end();) {
        const uint64_t begin = file->FLayout.beginPos();
        if (begin >= offset) {
            ++file;
            continue;
        }
        if (!FDefragManager->hasHeaderAt(begin)) {
            FDefragManager->addAllocatedLayout(file->FLayout);
            FResults.push_back(std::move(*file));
        }
        file = FHeldBack.erase(file);
    }
}

void ContentAnalyzerImpl::takeAssembledFiles()
{
    while (FDefragManager->assembledFileCount() != 0)
        FResults.push_back(FDefragManager->popAssembledFile());
}

// Remembers only the first position of a run. With one position per 512-byte block, failures at
// 1024 and 1536 followed by a good read at 2048 become the single range from 1024 to 2048.
void ContentAnalyzerImpl::noteUnreadable(uint64_t position)
{
    if (FUnreadableBegin == NoOffset)
        FUnreadableBegin = position;
}

// Without an open range this does nothing. The end can lie before the noted position: when a scan
// is stopped after an error inside a block, end passes the block's start, and no range is added.
void ContentAnalyzerImpl::closeUnreadableRange(uint64_t end)
{
    if (FUnreadableBegin == NoOffset)
        return;
    const uint64_t begin = FUnreadableBegin;
    FUnreadableBegin = NoOffset;
    if (end <= begin)
        return;
    FUnreadableRanges.add(begin, end);
    LOG_WARNING(this) << "Unreadable source data, no file searched in it " << Log::fieldName("Begin") << begin
                      << Log::fieldName("End") << end;
}

void ContentAnalyzerImpl::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FCurrentBlock", FCurrentBlock);
    dumper.member("FBeginBlock", FBeginBlock);
    dumper.member("FEndBlock", FEndBlock);
    dumper.member("FEndOfRecognizedData", FEndOfRecognizedData);
}
