// ContentRecognition::QuickTime::DefragContentHandlerQuickTime: QuickTime/MP4 headers for
// reassembly. A header is an "mdat", "ftyp" or "moov" atom starting at a 4096-aligned source
// position.
#pragma once

#include "defragmenter/src/Defragmenter/DefragContentHandler.h"

namespace ContentRecognition::QuickTime {

class DefragContentHandlerQuickTime : public DefragContentHandler {
public:
    /// The limit the manager gives QuickTime analyzers (128 GiB).
    static constexpr uint64_t DefaultMaxFileSize = 0x2000000000;

    using DefragContentHandler::DefragContentHandler;

    void reset() override { }
    uint64_t findNextHeader(Utils::DataView& view, uint64_t from, uint64_t to) override;
    std::shared_ptr<DefragContentAnalyzer> createAnalyzer(uint64_t position) override;
    void registerPatterns(Utils::DataViewSearchDb& searchDb) override;
};

} // namespace ContentRecognition::QuickTime
