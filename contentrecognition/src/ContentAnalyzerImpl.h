// ContentRecognition::ContentAnalyzerImpl: the content scan. At every examined position it
// collects the active content types whose header patterns match, works through them in
// priority order until a recognizer finds a file, checks the file's size, and queues it.
// Types that cannot size their files leave them pending until the next file begins; stream
// types are switched off inside a file they recognized.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/HeaderIndex.h"
#include "contentrecognition/src/ReassemblyOptions.h"
#include "contentrecognition/src/RecognizedFile.h"
#include "foundation/src/ErrorCodes/EResult.h"
#include "foundation/src/Utils/ExtentSet.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Log {
class ObjectDumper;
}

namespace Utils {
class DataView;
}

namespace ContentRecognition {

class ContentAnalyzerScanView;
class DefragManagerInterface;
class ContentRecognizer;
class ContentSearchDB;
class ContentType;
class ContentTypeImpl;
class ContentTypeRegister;
struct ContentTypeDefinition;

class ContentAnalyzerImpl {
public:
    /// Over the process-wide register.
    ContentAnalyzerImpl();
    /// Over another register (not owned; it outlives the analyzer).
    explicit ContentAnalyzerImpl(const ContentTypeRegister& contentTypes);
    ~ContentAnalyzerImpl();
    ContentAnalyzerImpl(const ContentAnalyzerImpl&) = delete;
    ContentAnalyzerImpl& operator=(const ContentAnalyzerImpl&) = delete;

    uint32_t contentTypeCount() const { return uint32_t(FContentTypes.size()); }
    ContentType* contentType(uint32_t index) const;
    ContentType* findContentType(std::string_view name) const;

    ErrorCodes::EResult setOverlapping(bool overlapping);
    ErrorCodes::EResult setDefragmentation(bool defragmentation);
    ErrorCodes::EResult setReassemblyOptions(const ReassemblyOptions& options);

    ErrorCodes::EResult begin(
        Utils::DataView& source, uint64_t blockCount, uint32_t sectorBegin, uint32_t sectorEnd);
    ErrorCodes::EResult scanStep();
    ErrorCodes::EResult end();

    uint64_t currentPosition() const;
    uint64_t totalSize() const;
    bool isFinished() const;
    bool popResult(RecognizedFile& file);
    const Utils::ExtentSet& unreadableRanges() const { return FUnreadableRanges; }

    /// The set of active types changed: it is worked out again before the next position.
    void markHeaderIndexDirty() { FHeaderIndexDirty = true; }
    bool isHeaderIndexDirty() const { return FHeaderIndexDirty; }

    /// Reports one recognized file (absolute layout) into the output queue; runsPastEnd for a
    /// file the scanned data ends inside; identified, what the recognizer's walk learned of the
    /// whole file (ContentRecognizer::Result::Identified).
    void finalize(uint32_t typeIndex, FileInf::EFileType fileType, const Utils::ExtentSet& layout,
        const std::string& name, bool runsPastEnd = false,
        std::shared_ptr<const FileInf::FileInfo> identified = nullptr);

    bool isScanning() const { return FScanView != nullptr; }
    /// True when the type takes part in the scan at the next position; with reassembly on, the
    /// types left to it take part only at positions off the 4096-byte grid it searches.
    bool isTypeActive(uint32_t typeIndex, bool alignedPosition = true) const;
    /// The reassembly of the running scan; null without.
    DefragManagerInterface* defragManager() const { return FDefragManager.get(); }

    /// FCurrentBlock, FBeginBlock, FEndBlock, FEndOfRecognizedData.
    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    struct Candidate {
        uint32_t TypeIndex = 0;
        std::shared_ptr<ContentRecognizer> Recognizer; // present when created while collecting
        std::shared_ptr<ContentAnalyzerScanView> View; // the view the recognizer reads
    };
    /// A recognizer that waits for the scan to meet a pattern far ahead of its candidate.
    struct FarSearchWait {
        uint32_t TypeIndex = 0;
        std::shared_ptr<ContentRecognizer> Recognizer;
        std::shared_ptr<ContentAnalyzerScanView> View; // positioned at the candidate
        uint64_t Start = 0; // the candidate's position
        std::vector<uint8_t> Pattern;
        uint64_t From = 0; // absolute positions of the pattern's first byte: [From, To)
        uint64_t To = 0;
    };
    /// Far searches that wait at once; a further one is refused (its candidate then fails).
    static constexpr size_t MaxFarSearches = 1024;

    struct PendingFile {
        uint32_t TypeIndex = 0;
        std::shared_ptr<ContentRecognizer> Recognizer;
        std::shared_ptr<ContentAnalyzerScanView> View; // positioned at the file's start
    };

    ErrorCodes::EResult doScanStep();
    /// Reports the recognizer's results for the candidate at the position (size check, cut at
    /// the scan's end, disabling inside the file).
    void reportResults(uint32_t typeIndex, uint64_t position, const ContentRecognizer& recognizer);
    /// Keeps the recognizer, which analysed the candidate at the scan view's position, waiting
    /// for its far search; the scan goes on with a copy of the view.
    void waitForFarSearch(uint32_t typeIndex, const std::shared_ptr<ContentRecognizer>& recognizer,
        const ContentRecognizer::FarSearch& search);
    /// Offers the waiting recognizers the places of their patterns that begin in the block at
    /// blockStart, and drops those whose range the scan has passed.
    void serveFarSearches(uint64_t blockStart);
    /// Works out which types are active (enabled, not disabled for now, not left to the
    /// reassembly) and the window length they need.
    void rebuildHeaderIndex();
    ErrorCodes::EResult recognize(std::vector<Candidate>& list);
    void tempDisable(uint32_t typeIndex, uint64_t until);
    void reenableUntilOffset(uint64_t position);
    void finalizePending(PendingFile& pending, uint64_t end);
    void flushPendingUntil(uint64_t end, uint64_t limit);
    void flushAllPending();
    /// Ends the pending files at the end of the scan: each at its maximum end offset or the
    /// scan's end, whichever is first.
    void flushPendingAtScanEnd();
    /// Hands the scanned range up to offset over to the reassembly and queues what it assembled;
    /// later, in order, while the reassembly waits for its threads and the lag allows.
    void handOffToReassembly(uint64_t offset);
    void handOffNow(uint64_t offset);
    /// Queues a file the scan recognized, or holds it back until the reassembly passed it.
    void deliverRecognized(RecognizedFile&& file, bool heldBack);
    /// Works through the deferred steps up to a hand-off the reassembly would wait at; all of
    /// them when wait.
    void catchUpDeferred(bool wait);
    void takeAssembledFiles();
    /// Reports the held-back files that start before the offset, unless the reassembly took
    /// their header.
    void releaseHeldBack(uint64_t offset);
    void noteUnreadable(uint64_t position);
    void closeUnreadableRange(uint64_t end);
    /// A new recognizer of the type over the view; null when none could be created.
    std::shared_ptr<ContentRecognizer> createRecognizer(uint32_t typeIndex, ContentAnalyzerScanView* view);
    const ContentTypeDefinition& definitionOf(uint32_t typeIndex) const { return *FDefinitions[typeIndex]; }

    Utils::DataView* FSource = nullptr; // not owned; null when idle
    std::shared_ptr<ContentAnalyzerScanView> FScanView; // non-null exactly while a scan runs
    HeaderIndex FHeaderTrie;
    bool FOverlapping = true;
    bool FDefragmentation = false;
    ReassemblyOptions FReassemblyOptions;
    std::vector<std::unique_ptr<ContentTypeImpl>> FContentTypes;
    std::vector<const ContentTypeDefinition*> FDefinitions; // by type index
    std::deque<RecognizedFile> FResults;
    std::map<std::string, uint32_t, std::less<>> FTypeIndexByName;
    bool FHeaderIndexDirty = true;
    uint64_t FCurrentBlock = 0;
    uint64_t FBeginBlock = 0;
    uint64_t FEndBlock = 0;
    uint64_t FEndOfRecognizedData = 0;
    uint32_t FSectorBegin = 0;
    uint32_t FSectorEnd = 0;
    ErrorCodes::EResult FError = ErrorCodes::resOK;
    std::multimap<uint64_t, PendingFile> FPending; // by maximum end offset
    std::vector<FarSearchWait> FFarSearches;
    std::shared_ptr<ContentSearchDB> FSearchDb;
    std::vector<uint32_t> FDisableCount; // by type index
    std::multimap<uint64_t, uint32_t> FDisabledUntil; // offset to type index

    const ContentTypeRegister& FRegister;
    uint32_t FBlockSize = 0; // the source's, while a scan runs
    uint64_t FScanEnd = 0; // absolute end of the scanned range
    TypeMask FActive; // at positions on the reassembly's 4096-byte grid
    uint32_t FWindowLength = 32;
    TypeMask FActiveOffGrid; // at every other position
    uint32_t FWindowLengthOffGrid = 32;
    std::shared_ptr<DefragManagerInterface> FDefragManager; // while a scan with reassembly runs
    // Files of the reassembly's types on its grid, until the reassembly has passed their start.
    std::deque<RecognizedFile> FHeldBack;
    // What the scan found past a hand-off the reassembly was not ready for, in order; the
    // front is always that hand-off.
    struct DeferredStep {
        uint64_t FHandOff = ~uint64_t(0); // a hand-off at this offset; otherwise a file
        bool FHeldBack = false;
        RecognizedFile FFile;
    };
    std::deque<DeferredStep> FDeferred;
    std::vector<HeaderIndex::Match> FMatches; // working space of recognize, kept across positions
    std::vector<HeaderIndex::Match> FMatchScratch;
    std::vector<Candidate> FCandidates;
    Utils::ExtentSet FUnreadableRanges;
    uint64_t FUnreadableBegin = ~uint64_t(0); // start of the unreadable run being passed
};

} // namespace ContentRecognition
