// ContentRecognition::Jpeg::DefragContentHandlerJpeg: JPEG headers for reassembly. A header is
// FF D8 FF at a 4096-aligned source position; other SOIs are left to the content scan.
#pragma once

#include "defragmenter/src/Defragmenter/DefragContentHandler.h"

namespace ContentRecognition::Jpeg {

class DefragContentHandlerJpeg : public DefragContentHandler {
public:
    /// The limit the manager gives JPEG analyzers.
    static constexpr uint64_t DefaultMaxFileSize = 0x40000000;

    using DefragContentHandler::DefragContentHandler;

    void reset() override { }
    uint64_t findNextHeader(Utils::DataView& view, uint64_t from, uint64_t to) override;
    std::shared_ptr<DefragContentAnalyzer> createAnalyzer(uint64_t position) override;
    void registerPatterns(Utils::DataViewSearchDb& searchDb) override;
    /// The decoding reads the analyzer's view and nothing else.
    bool assemblesOnAnyThread() const override { return true; }
};

} // namespace ContentRecognition::Jpeg
