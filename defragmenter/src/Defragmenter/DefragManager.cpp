// ContentRecognition::DefragManager.
#include "defragmenter/src/Defragmenter/DefragManager.h"

#include "defragmenter/src/Defragmenter/DefragContentAnalyzer.h"
#include "defragmenter/src/Defragmenter/DefragContentHandler.h"
#include "defragmenter/src/Defragmenter/EntropyResolver.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/DataAccessError.h"
#include "foundation/src/Utils/DataView.h"
#include "foundation/src/Utils/DataViewSearchDb.h"
#include "foundation/src/Utils/ExtentSet.h"

#include <algorithm>
#include <exception>
#include <ios>
#include <utility>

using namespace ContentRecognition;
using Log::fieldName;

namespace {

// Turns headers found by the scan into assembled files. scanUntil takes headers in ascending order
// and startAnalyzer assembles each one, or picks up the result of a job started ahead. Exact
// layouts are delivered at once; inexact ones wait in FWaitingAnalyzers, where extents claimed by
// other files may narrow or complete them. What still waits once the scan has passed its window
// goes through entropy, permutation and fallback resolution. Files end up in FAssembledFiles, from
// which popAssembledFile takes them.
constexpr uint64_t Unknown = DefragManager::Unknown;

/// The end of an analyzer's stretch on the source; Unknown when its layout's end is unknown.
uint64_t windowEnd(uint64_t header, const FileLayout& layout)
{
    const uint64_t end = layout.sourceEnd();
    // Compares without adding, so that header + end cannot wrap past 2^64.
    if (end == Unknown || end > Unknown - header)
        return Unknown;
    return header + end;
}

/// The part of an absolute extent from the header on, relative to the header.
Utils::Extent relativeTo(uint64_t header, const Utils::Extent& extent)
{
    // The extent must end after the header, or the second difference wraps; both callers check
    // this first. With the header at 0x5000, [0x4000, 0x7000) becomes [0, 0x2000).
    return Utils::Extent(std::max(extent.begin(), header) - header, extent.end() - header);
}

/// Resets the dispatching flag however the dispatch ends.
class DispatchGuard {
public:
    explicit DispatchGuard(bool& flag)
        : FFlag(flag)
    {
        FFlag = true;
    }
    ~DispatchGuard() { FFlag = false; }
    DispatchGuard(const DispatchGuard&) = delete;
    DispatchGuard& operator=(const DispatchGuard&) = delete;

private:
    bool& FFlag;
};

} // namespace

DefragManager::DefragManager(Utils::DataView& source)
    : FSource(source)
    , FSearchDb(source.searchDb())
{
    // A search database already set on the view is shared; otherwise a new one is installed, so
    // that handlers register their patterns where the view looks for them.
    if (!FSearchDb) {
        FSearchDb = std::make_shared<Utils::DataViewSearchDb>();
        FSource.setSearchDb(FSearchDb);
    }
}

DefragManager::~DefragManager()
{
    // The threads may still be at files assembled ahead: they end before anything else goes.
    FAssemblyThreads.reset();
}

// Call this after the handlers are added: threads start only if one of the handlers present now
// may assemble on any thread.
void DefragManager::setOptions(const ReassemblyOptions& options, uint64_t scanEnd)
{
    FGapSearchReach = options.FGapSearchReach;
    FAssemblyAhead = options.FAssemblyAhead;
    FScanEnd = scanEnd;
    FAssemblyThreads.reset();
    const bool anyThread = std::any_of(FHandlers.begin(), FHandlers.end(),
        [](const HandlerEntry& entry) { return entry.Handler->assemblesOnAnyThread(); });
    if (options.FThreads == 0 || !options.FNewView || !anyThread)
        return;
    FAssemblyThreads = std::make_unique<DefragAssemblyThreads>(options.FThreads, options.FNewView, FSource);
    // With no thread started the pointer goes back to null, which the other methods take to mean
    // that all assembly happens on the scan's thread.
    if (FAssemblyThreads->threadCount() == 0)
        FAssemblyThreads.reset();
}

void DefragManager::addHandler(std::shared_ptr<DefragContentHandler> handler, uint64_t maxFileSize)
{
    handler->setMaxFileSize(maxFileSize);
    handler->setVerbose(FVerbose);
    handler->registerPatterns(*FSearchDb);
    // The empty range and the Unknown header make the first updateHeaderPositions search for this
    // handler. The order of adding counts, since the later handler wins a shared position.
    FHandlers.push_back(HandlerEntry { Utils::Extent(), Unknown, std::move(handler) });
}

void DefragManager::setVerbose(bool verbose)
{
    FVerbose = verbose;
    for (HandlerEntry& entry : FHandlers)
        entry.Handler->setVerbose(verbose);
}

void DefragManager::scanUntil(uint64_t endPosition)
{
    // Jobs are queued before the scan loop, so that threads can work on later headers while this
    // thread handles the first ones.
    if (FAssemblyThreads)
        assembleAhead(endPosition);
    while (endPosition > FEndOfScannedRange) {
        if (FVerbose)
            LOG_TRACE(this) << std::hex << "Scan for file header: " << fieldName("FEndOfScannedRange")
                            << FEndOfScannedRange << fieldName("EndPosition") << endPosition;
        updateHeaderPositions(Utils::Extent(FEndOfScannedRange, endPosition));
        // The smallest next header; at one position the later handler wins.
        HandlerEntry* next = nullptr;
        for (HandlerEntry& entry : FHandlers) {
            if (entry.NextHeader == Unknown || entry.NextHeader < FEndOfScannedRange
                || entry.NextHeader >= endPosition)
                continue;
            if (!next || entry.NextHeader <= next->NextHeader)
                next = &entry;
        }
        if (!next) {
            FEndOfScannedRange = endPosition;
            break;
        }
        const uint64_t position = next->NextHeader;
        const std::shared_ptr<DefragContentHandler> handler = next->Handler;
        startAnalyzer(position, *handler);
        // One past the header, so that it is not started twice. A header another handler found at
        // the same position now lies before the range and is passed over.
        FEndOfScannedRange = position + 1;
    }
    // Comes after the loop, when each header before endPosition has been started and its extents
    // have had their chance to complete the waiting files.
    resolveWaiting(endPosition);
    if (FAssemblyThreads)
        dropAheadBefore(FEndOfScannedRange);
}

bool DefragManager::wouldWait(uint64_t endPosition) const
{
    if (!FAssemblyThreads)
        return false;
    // The keys sort by position first, so the loop can stop at the first job past the end. A job
    // still queued counts as waiting too, although startAnalyzer would take it back and assemble
    // it itself.
    for (const auto& [key, job] : FAheadJobs) {
        if (key.first >= endPosition)
            break;
        if (key.first >= FEndOfScannedRange && !FAssemblyThreads->isDone(*job))
            return true;
    }
    return false;
}

void DefragManager::prepareAhead(uint64_t position)
{
    if (FAssemblyThreads)
        assembleAhead(position);
}

void DefragManager::assembleAhead(uint64_t endPosition)
{
    const uint64_t limit = std::min(FSource.size(), FScanEnd);
    // The sum is formed only when it stays below the limit, so it cannot overflow. With the limit
    // at 100 MB, endPosition at 90 MB and 20 MB ahead, the 10 MB left are fewer than 20, and the
    // limit is taken.
    uint64_t to = endPosition >= limit || FAssemblyAhead >= limit - endPosition ? limit : endPosition + FAssemblyAhead;
    // Goes on where the last call stopped, so no header is queued twice, but never starts behind
    // the scan.
    const uint64_t from = std::max(FAheadEnd, FEndOfScannedRange);
    if (from >= to)
        return;
    // The header search reads what it passes on the scan's thread: a wide window fills over
    // the first hand-offs, not all before the scan shows any progress on a slow card.
    to = std::min(to, from + MaxAheadStep);
    // Every header a handler finds is started with it, unless a later handler finds the same
    // position: such a job is dropped unused.
    for (HandlerEntry& entry : FHandlers) {
        if (!entry.Handler->assemblesOnAnyThread())
            continue;
        for (uint64_t at = from; at < to;) {
            const uint64_t header = entry.Handler->findNextHeader(FSource, at, to);
            // Besides "none found", this turns away positions outside the asked range, so that the
            // loop always moves forward.
            if (header == Unknown || header < at || header >= to)
                break;
            auto job = std::make_shared<DefragAssemblyThreads::Job>();
            job->FAnalyzer = createAnalyzer(header, *entry.Handler);
            if (job->FAnalyzer) {
                // The handler is part of the key, so two handlers that find the same position each
                // keep their own job.
                FAheadJobs[{ header, entry.Handler.get() }] = job;
                FAssemblyThreads->submit(job);
            }
            at = header + 1;
        }
    }
    // This may lie short of the wanted end because of the step limit; the next call searches the
    // rest.
    FAheadEnd = to;
}

void DefragManager::dropAheadBefore(uint64_t position)
{
    while (!FAheadJobs.empty() && FAheadJobs.begin()->first.first < position) {
        // Only a queued job is stopped by this. A running one is kept alive by its thread's own
        // pointer after the erase below, and its result is dropped.
        FAssemblyThreads->cancel(FAheadJobs.begin()->second);
        FAheadJobs.erase(FAheadJobs.begin());
    }
}

DefragManager::AnalyzerPointer DefragManager::createAnalyzer(uint64_t position, DefragContentHandler& handler) const
{
    AnalyzerPointer analyzer = handler.createAnalyzer(position);
    // Analyzers made ahead and those made by the scan both pass through here, so the gap searches
    // reach equally far on either path.
    if (analyzer)
        analyzer->setGapSearchReach(FGapSearchReach);
    return analyzer;
}

// Brings each handler's NextHeader up to date for the range, searching again only where the cached
// answer no longer serves.
void DefragManager::updateHeaderPositions(const Utils::Extent& range)
{
    for (HandlerEntry& entry : FHandlers) {
        if (!entry.SearchedRange.intersects(range)) {
            entry.SearchedRange = Utils::Extent();
            // A cached header inside the range is still the first one, as its search began no
            // later than the range does. Say [0, 0x100000) gave 0x9000: when the range shrinks to
            // [0x3001, 0x100000) it is kept, whereas a handler whose header was 0x3000 searches
            // again.
            entry.NextHeader = Unknown;
        } else if (entry.SearchedRange.begin() <= range.begin() && entry.NextHeader != Unknown
            && entry.NextHeader >= range.begin() && entry.NextHeader < range.end()) {
            continue;
        }
        entry.SearchedRange = range;
        entry.NextHeader = entry.Handler->findNextHeader(FSource, range.begin(), range.end());
    }
}

void DefragManager::startAnalyzer(uint64_t position, DefragContentHandler& handler)
{
    AnalyzerPointer analyzer;
    EAssembleResult result = arFailed;
    bool assembled = false;
    std::exception_ptr error;
    if (const auto ahead = FAheadJobs.find({ position, &handler }); ahead != FAheadJobs.end()) {
        const std::shared_ptr<DefragAssemblyThreads::Job> job = ahead->second;
        FAheadJobs.erase(ahead);
        analyzer = job->FAnalyzer;
        // False means that no thread had taken the job; its analyzer is then assembled below on
        // this thread.
        if (FAssemblyThreads->finish(job)) {
            assembled = true;
            result = job->FResult;
            error = job->FError;
        }
    } else {
        analyzer = createAnalyzer(position, handler);
    }
    if (!analyzer)
        return;
    // Only read failures are absorbed here; any other exception goes on to the caller of
    // scanUntil.
    try {
        // What left an assembly on another thread leaves it here, as it would have.
        if (error)
            std::rethrow_exception(error);
        if (!assembled)
            result = analyzer->assembleFile();
    } catch (const Utils::DataAccessError& error) {
        // The analyzers handle their own read failures; one that slips through costs this file
        // only, never the scan.
        LOG_WARNING(this) << "Assembly ended by a read failure: " << error << fieldName("Analyzer")
                          << analyzer.get();
        return;
    }
    if (result == arExact || result == arInexact)
        FClaimedHeaders.insert(position);
    if (result == arExact) {
        deliverExact(analyzer);
        return;
    }
    if (result != arInexact)
        return;

    FileLayout layout = analyzer->layout();
    const uint64_t end = windowEnd(position, layout);
    // Dispatching reaches only analyzers that already wait, so extents recorded earlier are
    // applied here. They may complete the layout before it ever has to wait.
    for (const Utils::Extent& extent : FAllocatedExtents) {
        if (extent.begin() >= end)
            break;
        if (extent.end() <= position)
            continue;
        if (layout.applyAllocatedExtent(relativeTo(position, extent)) && layout.isComplete()) {
            analyzer->setLayout(layout);
            deliverExact(analyzer);
            return;
        }
    }
    analyzer->setLayout(layout);
    // The analyzer joins the waiting ones before its known extents are announced; as their owner
    // it is skipped when they are dispatched.
    FWaitingAnalyzers[position] = analyzer;
    Utils::ExtentSet known;
    layout.toKnownExtents(position, known);
    addAllocatedLayout(known, analyzer);
}

void DefragManager::deliverExact(const AnalyzerPointer& analyzer)
{
    Utils::ExtentSet extents;
    analyzer->layout().toExtents(analyzer->headerPosition(), extents);
    // Announced before delivery, so files that these extents complete are queued ahead of this
    // one.
    addAllocatedLayout(extents, analyzer);
    deliverAssembledFile(analyzer);
}

// Records the extents as taken and lets them narrow the waiting layouts, until no further change
// follows. An improved layout may reveal new extents, which are announced in turn.
void DefragManager::addAllocatedLayout(const Utils::ExtentSet& extents, const AnalyzerPointer& owner)
{
    for (const Utils::Extent& extent : extents) {
        // Extents already recorded are left out; without this, analyzers could announce the same
        // ones again and again and the loop below would not end.
        if (!extent.isEmpty() && !FAllocatedExtents.contains(extent))
            FPendingExtents[extent] = owner;
    }
    // A nested call, as from the loop below, only adds to the pending extents; the outer call
    // dispatches them.
    if (FDispatching)
        return;
    const DispatchGuard guard(FDispatching);
    std::set<AnalyzerPointer> touched;
    while (!FPendingExtents.empty()) {
        while (!FPendingExtents.empty()) {
            const auto first = FPendingExtents.begin();
            // Copied out before the erase, which destroys the map entry.
            const Utils::Extent extent = first->first;
            const AnalyzerPointer extentOwner = first->second;
            FPendingExtents.erase(first);
            dispatchAllocatedExtent(extent, extentOwner, touched);
        }
        for (const AnalyzerPointer& analyzer : touched) {
            Utils::ExtentSet known;
            // A complete layout announces all its extents, an incomplete one only the parts
            // already known.
            if (analyzer->layout().isComplete())
                analyzer->layout().toExtents(analyzer->headerPosition(), known);
            else
                analyzer->layout().toKnownExtents(analyzer->headerPosition(), known);
            addAllocatedLayout(known, analyzer);
        }
        touched.clear();
    }
}

// Applies one absolute extent to each waiting analyzer whose window it meets, except its owner.
// For a header at 0x10000, [0x18000, 0x20000) is applied as [0x8000, 0x10000).
void DefragManager::dispatchAllocatedExtent(
    const Utils::Extent& extent, const AnalyzerPointer& owner, std::set<AnalyzerPointer>& touched)
{
    std::vector<AnalyzerPointer> completed;
    for (const auto& [header, analyzer] : FWaitingAnalyzers) {
        if (header >= extent.end())
            break;
        if (analyzer == owner)
            continue;
        // Works on a copy, which is stored back only if the extent changed something.
        FileLayout layout = analyzer->layout();
        if (extent.begin() >= windowEnd(header, layout))
            continue;
        const Utils::Extent relativeExtent = relativeTo(header, extent);
        if (!layout.applyAllocatedExtent(relativeExtent))
            continue;
        analyzer->setLayout(layout);
        touched.insert(analyzer);
        if (layout.isComplete()) {
            if (FVerbose)
                LOG_TRACE(this) << "Completed inexact analyzer with external allocation info. "
                                << fieldName("RelativeExtent") << relativeExtent << fieldName("Analyzer")
                                << analyzer.get();
            // Collected rather than delivered here, since delivery erases from the map this loop
            // walks.
            completed.push_back(analyzer);
        } else if (FVerbose) {
            LOG_TRACE(this) << "Improved inexact analyzer with external allocation info. "
                            << fieldName("RelativeExtent") << relativeExtent << fieldName("Analyzer")
                            << analyzer.get();
        }
    }
    // Recorded even if it changed nothing, for the sake of analyzers started later.
    FAllocatedExtents.insert(extent);
    for (const AnalyzerPointer& analyzer : completed)
        FWaitingAnalyzers.erase(analyzer->headerPosition());
    for (const AnalyzerPointer& analyzer : completed)
        deliverAssembledFile(analyzer);
}

void DefragManager::deliverAssembledFile(const AnalyzerPointer& analyzer)
{
    const auto waiting = FWaitingAnalyzers.find(analyzer->headerPosition());
    // The pointers are compared because a different analyzer may be waiting at the same position.
    if (waiting != FWaitingAnalyzers.end() && waiting->second == analyzer)
        FWaitingAnalyzers.erase(waiting);
    LOG_INFO(this) << "Delivering assembled file: " << fieldName("Analyzer") << analyzer.get();
    // By now the analyzer no longer waits, so one with an incomplete layout is dropped without a
    // file.
    if (!analyzer->layout().isComplete())
        return;
    Utils::ExtentSet extents;
    analyzer->layout().toExtents(analyzer->headerPosition(), extents);
    queueFile(*analyzer, std::move(extents));
}

void DefragManager::queueFile(const DefragContentAnalyzer& analyzer, Utils::ExtentSet&& layout)
{
    // A layout without bytes would become an empty file.
    if (layout.sum() == 0)
        return;
    RecognizedFile file;
    file.FContentType = nullptr;
    file.FFileType = analyzer.fileType();
    file.FLayout = std::move(layout);
    FAssembledFiles.push_back(std::move(file));
}

RecognizedFile DefragManager::popAssembledFile()
{
    // A default RecognizedFile tells the caller that the queue is empty.
    if (FAssembledFiles.empty())
        return RecognizedFile();
    RecognizedFile file = std::move(FAssembledFiles.front());
    FAssembledFiles.pop_front();
    return file;
}

// Returns a copy of the positions, so that the resolvers can erase waiting analyzers while they go
// through it.
std::vector<uint64_t> DefragManager::takingPart(uint64_t endPosition) const
{
    std::vector<uint64_t> positions;
    for (const auto& [header, analyzer] : FWaitingAnalyzers) {
        const uint64_t end = windowEnd(header, analyzer->layout());
        // A window that ends at 0x8000 takes part from endPosition 0x8000 on. One whose end is
        // unknown waits for finalize, which passes Unknown to take them all.
        if (endPosition == Unknown || (end != Unknown && end <= endPosition))
            positions.push_back(header);
    }
    return positions;
}

// Each stage gets what the one before left over, and the fallback removes the rest of those taking
// part. Every stage asks takingPart anew, since entropy resolution may have changed a layout and
// with it the window's end.
void DefragManager::resolveWaiting(uint64_t endPosition)
{
    if (!FWaitingAnalyzers.empty())
        resolveEntropy(endPosition);
    if (!FWaitingAnalyzers.empty())
        resolvePermutate(endPosition);
    if (!FWaitingAnalyzers.empty())
        resolveFallback(endPosition);
}

void DefragManager::resolveEntropy(uint64_t endPosition)
{
    for (const uint64_t header : takingPart(endPosition)) {
        const auto waiting = FWaitingAnalyzers.find(header);
        if (waiting == FWaitingAnalyzers.end())
            continue;
        const AnalyzerPointer analyzer = waiting->second;
        EntropyResolver resolver(*analyzer);
        resolver.setVerbose(FVerbose);
        resolver.setGapReach(analyzer->gapSearchReach());
        FileLayout resolved;
        switch (resolver.resolveLayout(analyzer->layout(), resolved)) {
        case EntropyResolver::rrResolved:
            LOG_INFO(this) << "Delivering entropy resolved " << fieldName("Analyzer") << analyzer.get()
                           << fieldName("ResolvedLayout") << resolved;
            analyzer->setLayout(resolved);
            // Unlike deliverExact, this does not announce the extents, so a layout settled by
            // entropy does not narrow other files' gaps.
            deliverAssembledFile(analyzer);
            break;
        case EntropyResolver::rrOpen:
            LOG_INFO(this) << "Improved but not completed by entropy resolution " << fieldName("Analyzer")
                           << analyzer.get() << fieldName("ResolvedLayout") << resolved;
            // The better layout is kept for the stages that follow; on rrError the old one stays.
            analyzer->setLayout(resolved);
            break;
        case EntropyResolver::rrError:
            break;
        }
    }
}

void DefragManager::resolvePermutate(uint64_t endPosition)
{
    for (const uint64_t header : takingPart(endPosition)) {
        const auto waiting = FWaitingAnalyzers.find(header);
        if (waiting == FWaitingAnalyzers.end())
            continue;
        const AnalyzerPointer analyzer = waiting->second;
        const uint64_t count = analyzer->layout().permutations();
        // Too many or uncountable combinations are left to the fallback, which delivers at most
        // one file.
        if (count == Unknown || count > MaxDeliveredPermutations)
            continue;
        LOG_INFO(this) << "Delivering " << std::hex << count << std::dec << " permutations of "
                       << fieldName("Analyzer") << analyzer.get();
        // Each index picks one way to fill the open gaps, so a single header may yield several
        // candidate files.
        for (uint64_t index = 0; index < count; ++index) {
            Utils::ExtentSet extents;
            analyzer->layout().toPermutationExtents(header, extents, index);
            queueFile(*analyzer, std::move(extents));
        }
        FWaitingAnalyzers.erase(waiting);
    }
}

void DefragManager::resolveFallback(uint64_t endPosition)
{
    for (const uint64_t header : takingPart(endPosition)) {
        const auto waiting = FWaitingAnalyzers.find(header);
        if (waiting == FWaitingAnalyzers.end())
            continue;
        const AnalyzerPointer analyzer = waiting->second;
        LOG_INFO(this) << "Delivering fallback of " << fieldName("Analyzer") << analyzer.get();
        FileLayout layout = analyzer->layout();
        layout.fixUndefinedGaps();
        analyzer->setLayout(layout);
        deliverAssembledFile(analyzer);
    }
}

// To be called after the last scanUntil: no later extents can help the waiting files, so all of
// them are resolved now, whatever their window.
void DefragManager::finalize()
{
    LOG_WARNING(this) << "Have " << uint64_t(FWaitingAnalyzers.size())
                      << " analyzers awaiting further information";
    for (const auto& [header, analyzer] : FWaitingAnalyzers)
        LOG_WARNING(this) << fieldName("Analyzer") << analyzer.get();
    resolveWaiting(Unknown);
    LOG_INFO(this) << "Finalized";
}

void DefragManager::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FEndOfScannedRange", FEndOfScannedRange);
    dumper.member("AllocatedExtents", uint64_t(FAllocatedExtents.size()));
    dumper.member("WaitingAnalyzers", uint64_t(FWaitingAnalyzers.size()));
    dumper.member("AssembledFiles", uint64_t(FAssembledFiles.size()));
}
