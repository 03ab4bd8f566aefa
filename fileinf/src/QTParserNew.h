// FileInf::QTParserNew: the atom parser of QuickTime and ISO base media files (MOV, MP4, 3GP,
// M4A and relatives). It walks the top-level atoms from the window's start, reads the children
// of the container atoms, decides how the file lies in its window (one range, or two when the
// media data is detached from the header atoms), collects a summary and derives the file type
// from the brands. It ignores the parse flags: its options are set before parse.
#pragma once

#include "fileinf/src/Parser.h"
#include "fileinf/src/QTAtom64.h"
#include "fileinf/src/QuickTimeAtomInfo.h"

#include "foundation/src/Utils/ExtentSet.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace FileInf {

class QTParserNew : public Parser {
public:
    /// The layouts a parse accepts, as bit numbers of the mode byte.
    enum EMode : uint8_t {
        qmContiguous = 0, // header and media data in one range from the window start
        qmDetachedMdatFront = 1, // the window starts with media data; the header lies after it
        qmDetachedMdatBack = 2, // the window starts with the header; the media data lies after it
    };

    using AtomPointer = QuickTimeAtomInfo::Pointer;

    /// The result of a parse.
    struct AtomTree {
        /// Top-level atoms in logical order, each with the position where the walk found it
        /// (its window offset; for atoms appended from media data in front, their logical
        /// position).
        std::vector<std::pair<uint64_t, AtomPointer>> FTopLevelAtoms;
        std::multimap<uint32_t, AtomPointer> FAtomsByType;
        /// Microseconds since 1970-01-01 UTC; 0 when no movie header gave one.
        uint64_t FCreationTime = 0;
        /// Seconds; 0 when no movie header gave one.
        float FDuration = 0;
        uint32_t FWidth = 0;
        uint32_t FHeight = 0;
        uint32_t FAudioChannels = 0;
        uint32_t FAudioSampleRate = 0;
        uint32_t FAudioBitRate = 0; // nothing sets it
        /// The first video track's frames over their time; 0 without one.
        float FVideoFramesPerSecond = 0;
        std::string FMajorBrand;
        std::set<std::string> FCompatibleBrands;
        bool FHasVideo = false;
        bool FHasAudio = false;
        /// The ranges of the window that make up the file, in logical order.
        Utils::ExtentSet FLayout;

        void clear() { *this = AtomTree(); }
        bool empty() const { return FTopLevelAtoms.empty(); }
    };

    /// The sample positions of one track, as offsets in the intact file.
    struct SampleLocations {
        std::vector<uint64_t> FOffsets;
        uint64_t FDataEnd = 0; // just past the last sample
    };

    /// Tables above this count are not expanded: every candidate media data then matches.
    static constexpr uint32_t MaxSampleCount = 10000000;
    /// How far after the header the media data is searched for, and after the media data
    /// the header.
    static constexpr uint64_t DetachedMdatSearchRange = 137438953472; // 128 GiB
    static constexpr uint64_t DetachedHeaderSearchRange = 134217728; // 128 MiB
    /// Container nesting read; deeper containers are kept without their children.
    static constexpr uint32_t MaxDepth = 32;
    /// Atoms inside containers that one tree may hold; a walk that would read more fails.
    /// (Top-level atoms are not counted: fragmented files hold many of them.)
    static constexpr uint64_t MaxChildAtomCount = 1000000;

    /// The window [0, end of view); no mode enabled, not verbose.
    explicit QTParserNew(Utils::DataView& view);
    /// The window [begin, end) of the view, end cut at the view's size.
    QTParserNew(Utils::DataView& view, uint64_t begin, uint64_t end);

    void enableMode(EMode mode) { FModes = uint8_t(FModes | 1u << mode); }
    bool isModeEnabled(EMode mode) const { return (FModes >> mode & 1u) != 0; }
    /// The whole mode byte (bit values 1 contiguous, 2 media data in front, 4 behind).
    void setModes(uint8_t modes) { FModes = modes; }
    uint8_t modes() const { return FModes; }
    /// Writes the diagnostic lines of the walk and the layout decision.
    void setVerbose(bool verbose) { FVerbose = verbose; }
    bool verbose() const { return FVerbose; }
    // The caller's bound, Parser::setMaxFileSize: a window offset that the searches for detached
    // parts never pass (the caller's bound, such as a content type's largest size); no bound of the
    // caller's by default.
    /// Leaves the search for media data detached behind the header to the caller: a header
    /// without media data then fails the parse at once but stays known (orphanHeader), and
    /// the caller offers the places where it meets "mdat" (offerDetachedMdat). For a scan that
    /// reads every byte anyway, so that no header makes it read the rest of the device again.
    void setDeferDetachedMdatSearch(bool defer) { FDeferMdatSearch = defer; }
    /// After a failed parse with the search deferred: whether a header waits for its media
    /// data, and the window range [begin, end) in which an "mdat" type may stand for it.
    bool orphanHeader(uint64_t& typeBegin, uint64_t& typeEnd) const;
    /// The media data atom of the waiting header at the window offset (its size field): true,
    /// with the tree, layout and type of a complete parse, when its samples match; false leaves
    /// the header waiting. Never throws.
    bool offerDetachedMdat(uint64_t position);

    /// The result of the last successful parse; empty after a failed one.
    const AtomTree& atomTree() const { return FAtomTree; }
    /// After a parse: whether the file is one range from the window start, header and media
    /// data together, and the walk read nothing after it but the look for a further atom, so
    /// that walking those bytes alone tells the same.
    bool walkedOnlyItsLayout() const { return FWalkedOnlyItsLayout; }
    /// Complete walks of a movie's atoms (header and media data found together) by every parser
    /// of the process, for the tests and benchmarks that see each movie walked once per scan.
    static uint64_t contiguousWalks();
    const Utils::ExtentSet& layout() const { return FAtomTree.FLayout; }
    uint64_t creationTime() const { return FAtomTree.FCreationTime; }
    float duration() const { return FAtomTree.FDuration; }
    uint32_t width() const { return FAtomTree.FWidth; }
    uint32_t height() const { return FAtomTree.FHeight; }
    uint32_t audioChannels() const { return FAtomTree.FAudioChannels; }
    uint32_t audioSampleRate() const { return FAtomTree.FAudioSampleRate; }
    uint32_t audioBitRate() const { return FAtomTree.FAudioBitRate; }
    float videoFramesPerSecond() const { return FAtomTree.FVideoFramesPerSecond; }

    /// Four ASCII letters or digits, of which trailing ones may be blanks; or 0xA9 "fmt".
    static bool isValidAtomType(const uint8_t* type);
    static bool isValidAtomType(uint32_t type);
    /// A valid type, a size that is not 0 and not above the bytes remaining.
    static bool isValidAtomHeader(const QTAtom64& header, uint64_t remaining);
    /// Whether 8 bytes look like the start of a video sample: a JPEG picture with its
    /// quantisation table first, or a big-endian length below 16 MiB (not all zero after the
    /// first sample).
    static bool isPlausibleSampleStart(const uint8_t* bytes, bool notFirstSample);
    /// The type the brands of an ftyp give (the major brand first, then the compatible ones),
    /// refined for MP4 by whether the file has video and audio tracks; MOV without a known brand.
    static EFileType fileTypeFromBrands(const std::string& majorBrand, const std::set<std::string>& compatibleBrands,
        bool hasVideo, bool hasAudio);
    /// Breadth-first over the top-level atoms and their children: the first atom of the type.
    static AtomPointer findFirstAtom(const AtomTree& tree, uint32_t type);
    static bool hasDataAtom(const AtomTree& tree);
    static bool hasHeaderAtom(const AtomTree& tree);

    /// Notes how far the walk reads.
    const uint8_t* data(uint64_t offset, uint32_t length) override;

protected:
    EParseStatus doParse() override;
    void reset() override;

private:
    // The atom walk.
    bool readAtomHeader(uint64_t offset, QTAtom64& header);
    AtomPointer createAtomInfo(uint64_t logicalOffset, uint64_t windowOffset);
    int buildAtomTree(uint64_t start, AtomTree& tree);
    bool canAppendTopLevelAtom(const AtomPointer& atom, const AtomTree& tree);
    void buildChildTree(const AtomPointer& atom, uint32_t depth);
    void countChildAtom();

    // The summary and the type.
    void collectAtomMetadata(AtomTree& tree, const AtomPointer& atom);
    void determineFileType(const AtomTree& tree);
    void dumpTree(const AtomTree& tree);
    void dumpNode(const AtomPointer& atom, uint32_t depth);

    // Media data detached from the header.
    bool recoverDetachedMdatBack(AtomTree& tree);
    bool recoverDetachedMdatFront(AtomTree& tree);
    bool collectVideoSampleLocations(const AtomTree& tree, SampleLocations& out);
    bool extractSampleLocations(const AtomPointer& stsz, const AtomPointer& stsc,
        const AtomPointer& chunkOffsets, SampleLocations& out);
    bool isMdatForSamples(uint64_t candidate, uint64_t dataStart, const SampleLocations& samples);
    bool scanForMdat(
        uint64_t from, uint64_t to, uint64_t dataStart, const SampleLocations& samples, uint64_t& out);
    bool isFtypForMdatNode(uint64_t candidate, const AtomPointer& mdat, AtomTree& out);
    bool scanForFtyp(uint64_t from, uint64_t to, const AtomPointer& mdat, AtomTree& out);
    void appendDetachedMdat(AtomTree& tree, uint64_t position);
    uint64_t searchEnd(uint64_t from, uint64_t range) const;
    /// The layout of the header T and the media data at the window offset, appended to T;
    /// false when no atom could be appended there.
    bool attachDetachedMdat(AtomTree& tree, uint64_t position);
    /// The summary and the type of a recovered tree, which becomes FAtomTree.
    void completeTree(AtomTree& tree);

    AtomTree FAtomTree;
    std::string FHandlerType;
    uint32_t FMediaTimeScale = 0; // of the media header read last
    uint8_t FModes = 0;
    bool FVerbose = false;
    bool FDeferMdatSearch = false;
    struct Orphan {
        AtomTree FTree;
        SampleLocations FSamples;
        uint64_t FHeaderEnd = 0;
        uint64_t FSearchEnd = 0;
    };
    std::unique_ptr<Orphan> FOrphan; // a header waiting for its media data
    uint64_t FChildAtomCount = 0; // child atoms of the tree being built
    uint64_t FReadEnd = 0; // the end of the farthest read of the walk
    bool FWalkedOnlyItsLayout = false;
};

} // namespace FileInf
