// ContentRecognition::DefragContentHandler: one reassembly format. It finds the format's file
// headers on the source and creates the analyzer that reassembles the file at a header.
#pragma once

#include <cstdint>
#include <memory>

namespace Utils {
class DataView;
class DataViewSearchDb;
}

namespace ContentRecognition {

class DefragContentAnalyzer;
class DefragManager;

class DefragContentHandler {
public:
    /// manager: the owner (not owned), whose source view the analyzers read.
    explicit DefragContentHandler(DefragManager& manager);
    virtual ~DefragContentHandler();
    DefragContentHandler(const DefragContentHandler&) = delete;
    DefragContentHandler& operator=(const DefragContentHandler&) = delete;

    virtual void reset() = 0;
    /// The first acceptable header position in [from, to) of the source view, or all ones.
    virtual uint64_t findNextHeader(Utils::DataView& view, uint64_t from, uint64_t to) = 0;
    /// The format's analyzer at the header position, with this handler's maximum file size and
    /// verbose flag.
    virtual std::shared_ptr<DefragContentAnalyzer> createAnalyzer(uint64_t position) = 0;
    /// Registers the header patterns with the source view's search database.
    virtual void registerPatterns(Utils::DataViewSearchDb& searchDb) = 0;
    /// Whether its analyzers may assemble on another thread than the scan's, through a view of
    /// their own: they read nothing but their view, and find nothing through the search database.
    virtual bool assemblesOnAnyThread() const { return false; }

    void setVerbose(bool verbose) { FVerbose = verbose; }
    bool isVerbose() const { return FVerbose; }
    /// Rounded down to a multiple of 4096.
    void setMaxFileSize(uint64_t size) { FMaxFileSize = size & ~uint64_t(0xFFF); }
    uint64_t maxFileSize() const { return FMaxFileSize; }
    DefragManager& manager() const { return FManager; }

protected:
    /// Where headers may start: multiples of this.
    static constexpr uint64_t Grid = 4096;

    /// The first grid position p at or after from whose length bytes at p + offset lie before
    /// end (cut at the view's size) and satisfy matches; all ones when there is none. Only
    /// grid positions count, so they are probed, a span's worth read at once.
    static uint64_t findOnGrid(Utils::DataView& view, uint64_t from, uint64_t end, uint32_t offset,
        uint32_t length, bool (*matches)(const uint8_t* bytes));

    DefragManager& FManager;
    bool FVerbose = false;
    uint64_t FMaxFileSize = 0;
};

} // namespace ContentRecognition
