// ContentRecognition::ContentAnalyzer: carves files out of a data view by their content. The
// recovery engine enables the content types it wants, starts a scan with begin, calls scanStep
// once per block until isFinished, takes the recognized files with popResult after each step,
// and stops with end. Everything runs on the caller's thread, unless the reassembly options
// give the reassembly threads of its own.
#pragma once

#include "contentrecognition/src/ReassemblyOptions.h"
#include "contentrecognition/src/RecognizedFile.h"
#include "foundation/src/ErrorCodes/EResult.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace Utils {
class DataView;
class ExtentSet;
}

namespace ContentRecognition {

class ContentAnalyzerImpl;
class ContentType;
class ContentTypeRegister;

class ContentAnalyzer {
public:
    ContentAnalyzer();
    /// Over another register than the process-wide one (not owned; it outlives the analyzer).
    explicit ContentAnalyzer(const ContentTypeRegister& contentTypes);
    ~ContentAnalyzer();
    ContentAnalyzer(const ContentAnalyzer&) = delete;
    ContentAnalyzer& operator=(const ContentAnalyzer&) = delete;

    /// One content type per register entry, in register order.
    uint32_t contentTypeCount() const;
    /// Null when the index is out of range.
    ContentType* contentType(uint32_t index) const;
    /// The content type whose display name is exactly the text (the first of equal names).
    ContentType* findContentType(std::string_view name) const;

    /// Whether positions inside already recognized files are examined (default true).
    /// resActive while a scan runs.
    ErrorCodes::EResult setOverlapping(bool overlapping);
    /// Whether scans begun from now on reassemble fragmented files (default false).
    /// resActive while a scan runs.
    ErrorCodes::EResult setDefragmentation(bool defragmentation);
    /// How the reassembly of scans begun from now on works beside them (threads, how far gap
    /// searches read). resActive while a scan runs.
    ErrorCodes::EResult setReassemblyOptions(const ReassemblyOptions& options);

    /// Starts a scan of blockCount blocks of the source (not owned; it outlives the scan),
    /// examining the byte offsets [sectorBegin, sectorEnd) of every block.
    ErrorCodes::EResult begin(
        Utils::DataView& source, uint64_t blockCount, uint32_t sectorBegin, uint32_t sectorEnd);
    /// Scans one block. An error is sticky until end.
    ErrorCodes::EResult scanStep();
    /// Stops the scan; records not taken are dropped.
    ErrorCodes::EResult end();

    uint64_t currentPosition() const;
    uint64_t totalSize() const;
    bool isFinished() const;
    /// The oldest recognized file, removed from the queue; false when there is none.
    bool popResult(RecognizedFile& file);

    /// Source ranges whose positions could not be examined because their bytes could not be
    /// read, during the running or last scan.
    const Utils::ExtentSet& unreadableRanges() const;

    ContentAnalyzerImpl& implementation() { return *FImpl; }

private:
    std::unique_ptr<ContentAnalyzerImpl> FImpl;
};

} // namespace ContentRecognition
