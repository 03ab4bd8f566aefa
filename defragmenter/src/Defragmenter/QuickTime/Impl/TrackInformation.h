// ContentRecognition::QuickTime::TrackInformation: what the reassembly needs of one trak atom:
// identity, handler, sample descriptions and the sample tables (stsc, stsz, stco or co64).
#pragma once

#include "defragmenter/src/Defragmenter/QuickTime/Impl/TrackTypes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Log {
class ObjectDumper;
}
namespace Utils {
class DataView;
}

namespace ContentRecognition::QuickTime {

class AtomInformation;

class TrackInformation {
public:
    using AtomPointer = std::shared_ptr<AtomInformation>;
    static constexpr uint32_t MaxSampleDescriptions = 1000;
    static constexpr uint32_t MaxSampleToChunkEntries = 20000;
    static constexpr uint32_t MaxTableEntries = 20000000;

    /// source: not owned; it must outlive the track.
    TrackInformation(Utils::DataView* source, bool verbose);

    /// Reads the track from a trak atom whose children were parsed. False (members reset)
    /// when a box is missing, duplicated, unsupported or unreadable.
    bool initFromTrakAtom(const AtomPointer& trak);
    void reset();

    bool parseTkhd(const AtomPointer& atom);
    bool parseMdia(const AtomPointer& atom);
    bool parseMdhd(const AtomPointer& atom);
    bool parseHdlr(const AtomPointer& atom);
    bool parseMinf(const AtomPointer& atom);
    bool parseStblVideo(const AtomPointer& atom);
    bool parseStsdVideo(const AtomPointer& atom);
    bool parseStblSound(const AtomPointer& atom);
    bool parseStsdSound(const AtomPointer& atom);
    bool parseStblCommon(const AtomPointer& atom);
    bool parseStsc(const AtomPointer& atom);
    bool parseStsz(const AtomPointer& atom);
    bool parseStz2(const AtomPointer& atom);
    bool parseStco(const AtomPointer& atom);
    bool parseCo64(const AtomPointer& atom);
    bool parseChunkOffsets(const AtomPointer& atom, uint32_t entrySize);

    uint32_t trackId() const { return FTrackId; }
    uint64_t trackDuration() const { return FTrackDuration; }
    uint32_t width() const { return FWidth; }
    uint32_t height() const { return FHeight; }
    uint64_t mediaDuration() const { return FMediaDuration; }
    uint32_t timeScale() const { return FTimeScale; }
    const std::string& componentType() const { return FComponentType; }
    const std::string& componentSubType() const { return FComponentSubType; }
    EMediaTrackHandler trackHandler() const { return FTrackHandler; }
    const std::map<uint32_t, VideoSampleDescription>& videoSampleDescriptions() const { return FVideoSampleDescriptions; }
    const std::map<uint32_t, AudioSampleDescription>& audioSampleDescriptions() const { return FAudioSampleDescriptions; }
    const std::map<uint32_t, SampleChunkMapEntry>& sampleChunkMap() const { return FSampleChunkMap; }
    const SampleSizes& sampleSizes() const { return FSampleSizes; }
    const std::vector<uint64_t>& chunkOffsets() const { return FChunkOffsets; }

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    /// Where the body of a table atom starts: 20 bytes in with an extended header, else 12.
    static uint64_t tableBody(const AtomInformation& atom);
    /// The stsd child of a sample table, read by parse. Lines carry the caller's name, function.
    bool parseStblDescriptions(const AtomPointer& atom, bool (TrackInformation::*parse)(const AtomPointer&), const char* function);
    /// The entry count of a sample description table, at most MaxSampleDescriptions.
    bool descriptionCount(const AtomPointer& atom, uint32_t& count, const char* function);
    /// A table's entry count within its limit, and its entries (after a header of headerLength
    /// bytes at body) inside the atom.
    bool tableFits(const AtomPointer& atom, uint64_t body, uint32_t headerLength, uint32_t entrySize, uint32_t count,
        uint32_t limit, const char* function);
    /// Walks the child atoms of a sample entry and warns about each unhandled one.
    void walkEntryChildren(uint64_t from, uint64_t entryEnd, bool video);

    Utils::DataView* FSource; // not owned
    bool FVerbose;
    uint32_t FTrackId;
    uint64_t FTrackDuration;
    uint32_t FWidth;
    uint32_t FHeight;
    uint64_t FMediaDuration;
    uint32_t FTimeScale;
    std::string FComponentType; // raw bytes of the data
    std::string FComponentSubType;
    EMediaTrackHandler FTrackHandler;
    std::map<uint32_t, VideoSampleDescription> FVideoSampleDescriptions;
    std::map<uint32_t, AudioSampleDescription> FAudioSampleDescriptions;
    std::map<uint32_t, SampleChunkMapEntry> FSampleChunkMap;
    SampleSizes FSampleSizes;
    std::vector<uint64_t> FChunkOffsets;
};

} // namespace ContentRecognition::QuickTime
