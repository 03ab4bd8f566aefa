// ContentRecognition::DefragManager: the reassembly of fragmented files during one content scan.
// It finds the headers of its formats up to the offsets the scan hands over, starts each
// header's analyzer, delivers exact layouts at once, and completes the others from the extents
// of other files, by block entropy, by delivering every placement when there are at most 8, or
// at their earliest placement. Positions it takes and hands out are absolute source offsets.
#pragma once

#include "contentrecognition/src/DefragManagerInterface.h"
#include "contentrecognition/src/RecognizedFile.h"
#include "defragmenter/src/Defragmenter/DefragAssemblyThreads.h"
#include "foundation/src/Utils/Extent.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace Log {
class ObjectDumper;
}

namespace Utils {
class DataView;
class DataViewSearchDb;
class ExtentSet;
}

namespace ContentRecognition {

class DefragContentAnalyzer;
class DefragContentHandler;

class DefragManager : public DefragManagerInterface {
public:
    static constexpr uint64_t Unknown = ~uint64_t(0);
    /// Above this many placements a waiting file is not delivered in every placement.
    static constexpr uint64_t MaxDeliveredPermutations = 8;
    /// How much further each hand-off takes the headers assembled ahead of the scan at most.
    static constexpr uint64_t MaxAheadStep = 8 * 1048576;

    /// Over the scan's source view (not owned; it outlives the manager). Attaches a search
    /// database to the view when it has none. No handlers yet.
    explicit DefragManager(Utils::DataView& source);
    ~DefragManager() override;
    DefragManager(const DefragManager&) = delete;
    DefragManager& operator=(const DefragManager&) = delete;

    /// Adds a format after those added before (ties at one position go to the later one), with
    /// the largest file its analyzers may assemble; its patterns join the search database.
    void addHandler(std::shared_ptr<DefragContentHandler> handler, uint64_t maxFileSize);

    void addAllocatedLayout(const Utils::ExtentSet& extents) override
    {
        addAllocatedLayout(extents, nullptr);
    }
    /// Foreign data to every waiting analyzer but the owner (empty for recognized files).
    void addAllocatedLayout(
        const Utils::ExtentSet& extents, const std::shared_ptr<DefragContentAnalyzer>& owner);
    void scanUntil(uint64_t endPosition) override;
    bool wouldWait(uint64_t endPosition) const override;
    void prepareAhead(uint64_t position) override;
    bool hasHeaderAt(uint64_t position) const override { return FClaimedHeaders.contains(position); }
    size_t assembledFileCount() const override { return FAssembledFiles.size(); }
    RecognizedFile popAssembledFile() override;
    void finalize() override;
    /// With threads, files of the handlers that allow it are assembled ahead of the scan, up to
    /// the scan's end.
    void setOptions(const ReassemblyOptions& options, uint64_t scanEnd) override;

    /// Also sets every handler's flag.
    void setVerbose(bool verbose);
    bool isVerbose() const { return FVerbose; }

    Utils::DataView& source() const { return FSource; }
    uint64_t endOfScannedRange() const { return FEndOfScannedRange; }
    size_t waitingAnalyzerCount() const { return FWaitingAnalyzers.size(); }
    const std::set<Utils::Extent>& allocatedExtents() const { return FAllocatedExtents; }

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    struct HandlerEntry {
        Utils::Extent SearchedRange;
        uint64_t NextHeader = Unknown;
        std::shared_ptr<DefragContentHandler> Handler;
    };
    using AnalyzerPointer = std::shared_ptr<DefragContentAnalyzer>;

    AnalyzerPointer createAnalyzer(uint64_t position, DefragContentHandler& handler) const;
    /// Hands the headers up to FAssemblyAhead past endPosition to the assembly threads.
    void assembleAhead(uint64_t endPosition);
    /// Forgets what was assembled ahead at positions before the one given.
    void dropAheadBefore(uint64_t position);
    void updateHeaderPositions(const Utils::Extent& range);
    void startAnalyzer(uint64_t position, DefragContentHandler& handler);
    void deliverExact(const AnalyzerPointer& analyzer);
    void dispatchAllocatedExtent(
        const Utils::Extent& extent, const AnalyzerPointer& owner, std::set<AnalyzerPointer>& touched);
    void deliverAssembledFile(const AnalyzerPointer& analyzer);
    void queueFile(const DefragContentAnalyzer& analyzer, Utils::ExtentSet&& layout);
    /// The header positions of the waiting analyzers that the scan has passed.
    std::vector<uint64_t> takingPart(uint64_t endPosition) const;
    void resolveWaiting(uint64_t endPosition);
    void resolveEntropy(uint64_t endPosition);
    void resolvePermutate(uint64_t endPosition);
    void resolveFallback(uint64_t endPosition);

    Utils::DataView& FSource;
    std::shared_ptr<Utils::DataViewSearchDb> FSearchDb;
    uint64_t FEndOfScannedRange = 0;
    bool FVerbose = false;
    std::set<Utils::Extent> FAllocatedExtents;
    std::map<Utils::Extent, AnalyzerPointer> FPendingExtents;
    bool FDispatching = false;
    std::vector<HandlerEntry> FHandlers;
    std::deque<RecognizedFile> FAssembledFiles;
    std::map<uint64_t, AnalyzerPointer> FWaitingAnalyzers;
    std::set<uint64_t> FClaimedHeaders; // where analyzers did not fail
    uint64_t FGapSearchReach = ReassemblyOptions::NoBound;
    uint64_t FAssemblyAhead = 0;
    uint64_t FScanEnd = Unknown;
    // Headers up to here have been handed to the assembly threads.
    uint64_t FAheadEnd = 0;
    std::map<std::pair<uint64_t, const DefragContentHandler*>, std::shared_ptr<DefragAssemblyThreads::Job>> FAheadJobs;
    // Last, so that its threads are joined before anything they use goes.
    std::unique_ptr<DefragAssemblyThreads> FAssemblyThreads;
};

} // namespace ContentRecognition
