// ContentRecognition::QuickTime::TrackInformation.
#include "defragmenter/src/Defragmenter/QuickTime/Impl/TrackInformation.h"

#include "defragmenter/src/Defragmenter/QuickTime/Impl/AtomInformation.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/AtomTypes.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/DataView.h"
#include "foundation/src/Utils/TextFormat.h"

#include <algorithm>
#include <exception>

using namespace ContentRecognition::QuickTime;

namespace {

// Reads the atoms below one trak into members: track and media header values, handler, sample
// descriptions, sample-to-chunk runs, sample sizes and chunk offsets, the last three being what
// SampleCollection::addTrack combines into samples. initFromTrakAtom drives the walk down through
// tkhd, mdia, minf and stbl, with a parse method for each atom. These methods return false for a
// problem they detect themselves, while exceptions from reading or allocating pass through them to
// initFromTrakAtom. Members are filled as the walk proceeds, so they describe a track only once
// initFromTrakAtom has returned true; after a failure they are back in their reset state.
constexpr uint32_t Invalid32 = ~uint32_t(0);
// All ones stands for a value that has not been read; dumpMembers writes it as "Invalid".
constexpr uint64_t Invalid64 = ~uint64_t(0);

std::string escaped(const uint8_t* bytes, size_t count) { return Utils::escapeNonPrintable(bytes, count); }

// Tables are read in runs that one data request of any view can serve.
uint32_t runEntries(uint32_t) { return 4096; }

} // namespace

TrackInformation::TrackInformation(Utils::DataView* source, bool verbose)
    : FSource(source)
    , FVerbose(verbose)
{
    reset();
}

// Runs in the constructor, before each parse and after a failed one. The parse methods rely on it:
// parseHdlr appends to its strings, and parseStsc takes an entry already in the map for a
// duplicate.
void TrackInformation::reset()
{
    FTrackId = Invalid32;
    FTrackDuration = Invalid64;
    FWidth = Invalid32;
    FHeight = Invalid32;
    FMediaDuration = Invalid64;
    FTimeScale = Invalid32;
    FComponentType.clear();
    FComponentSubType.clear();
    FTrackHandler = mthUnknown;
    FVideoSampleDescriptions.clear();
    FAudioSampleDescriptions.clear();
    FSampleChunkMap.clear();
    FSampleSizes.clear();
    FChunkOffsets.clear();
}

// Position of the first field behind the version and flags of a table atom. The header takes 8
// bytes, or 16 with a 64-bit size, and version and flags take 4 more, which gives 12 or 20.
uint64_t TrackInformation::tableBody(const AtomInformation& atom)
{
    return atom.sourceBegin() + (atom.isExtendedSize() ? 20 : 12);
}

bool TrackInformation::initFromTrakAtom(const AtomPointer& trak)
{
    reset();
    try {
        bool ok = true;
        const AtomPointer tkhd = trak->uniqueChildAtom(fourCC("tkhd"));
        if (!tkhd) {
            LOG_WARNING(this) << std::hex << "Missing tkhd in " << Log::fieldName("Info") << trak.get();
            ok = false;
        } else if (!parseTkhd(tkhd)) {
            LOG_WARNING(this) << std::hex << "Could not parse " << Log::fieldName("ChildAtom") << tkhd.get();
            ok = false;
        }
        // mdia is looked at only after tkhd has been parsed, so the log names the first problem
        // alone.
        if (ok) {
            const AtomPointer mdia = trak->uniqueChildAtom(fourCC("mdia"));
            if (!mdia) {
                LOG_WARNING(this) << std::hex << "Missing mdia in " << Log::fieldName("Info") << trak.get();
                ok = false;
            } else if (!parseMdia(mdia)) {
                LOG_WARNING(this) << std::hex << "Could not parse " << Log::fieldName("ChildAtom") << mdia.get();
                ok = false;
            }
        }
        // A failure deep in the tree may leave some members filled, for instance the track ID
        // without any chunk offsets. Clearing them all keeps half a track from being taken for a
        // whole one.
        if (!ok)
            reset();
        return ok;
    } catch (const std::exception&) {
        // Exhausted memory counts as a failed parse here like unreadable bytes.
    } catch (const Utils::DataAccessError&) {
    }
    LOG_WARNING(this) << std::hex << "Exception parsing " << Log::fieldName("Info") << trak.get();
    reset();
    return false;
}

bool TrackInformation::parseTkhd(const AtomPointer& atom)
{
    if (FVerbose)
        LOG_TRACE(this) << std::hex << "Parsing " << Log::fieldName("Info") << atom.get();
    const uint64_t begin = atom->sourceBegin();
    // The version byte follows the 4-byte size and the 4-byte type. It has to be known first,
    // because it decides how long the body is and where its fields lie.
    const uint8_t version = FSource->requireData(begin, 12)[8];
    if (version == 0) {
        // Offsets count from behind version and flags. Two 4-byte times come first, so the track
        // ID is at 8; 4 reserved bytes follow it, and the duration is at 16. Width and height are
        // the last 8 of the 80 bytes.
        const uint8_t* body = FSource->requireData(begin + 12, 80);
        if (FVerbose)
            LOG_TRACE(this) << "tkhd v0";
        FTrackId = Utils::readBigEndian32(body + 8);
        FTrackDuration = Utils::readBigEndian32(body + 16);
        // Width and height are kept as stored, in 16.16 fixed point: 640 pixels read as
        // 0x02800000, so a user of the value has to shift it right by 16.
        FWidth = Utils::readBigEndian32(body + 72);
        FHeight = Utils::readBigEndian32(body + 76);
        return true;
    }
    if (version == 1) {
        // Both times and the duration are 8 bytes wide here instead of 4. That moves the track ID
        // to 16 and the duration to 24, and makes the body 12 bytes longer, 92 instead of 80.
        const uint8_t* body = FSource->requireData(begin + 12, 92);
        if (FVerbose)
            LOG_TRACE(this) << "tkhd v1";
        FTrackId = Utils::readBigEndian32(body + 16);
        FTrackDuration = Utils::readBigEndian64(body + 24);
        FWidth = Utils::readBigEndian32(body + 84);
        FHeight = Utils::readBigEndian32(body + 88);
        return true;
    }
    const Atom64 header = Atom64::read(*FSource, begin);
    LOG_WARNING(this) << std::hex << "Unsupport tkhd version: " << Log::fieldName("atom") << header;
    return false;
}

bool TrackInformation::parseMdia(const AtomPointer& atom)
{
    if (FVerbose)
        LOG_TRACE(this) << std::hex << "Parsing " << Log::fieldName("Info") << atom.get();
    struct Step {
        const char* type;
        const char* missing;
        bool (TrackInformation::*parse)(const AtomPointer&);
    };
    // The children are parsed in this order whatever their order in the file, and the first one
    // that is missing or fails ends the walk. A new required child of mdia needs a row here and a
    // parse method with the same signature.
    static const Step Steps[] = {
        { "mdhd", "Missing mdhd in ", &TrackInformation::parseMdhd },
        { "hdlr", "Missing hdlr in ", &TrackInformation::parseHdlr },
        { "minf", "Missing minf in ", &TrackInformation::parseMinf },
    };
    for (const Step& step : Steps) {
        const uint8_t* t = reinterpret_cast<const uint8_t*>(step.type);
        // Reading the four characters as a big-endian number gives the type value in the form the
        // atom tree is searched by.
        const AtomPointer child = atom->uniqueChildAtom(Utils::readBigEndian32(t));
        if (!child) {
            LOG_WARNING(this) << std::hex << step.missing << Log::fieldName("Info") << atom.get();
            return false;
        }
        if (!(this->*step.parse)(child)) {
            LOG_WARNING(this) << std::hex << "Could not parse " << Log::fieldName("ChildAtom") << child.get();
            return false;
        }
    }
    return true;
}

bool TrackInformation::parseMdhd(const AtomPointer& atom)
{
    if (FVerbose)
        LOG_TRACE(this) << std::hex << "Parsing " << Log::fieldName("Info") << atom.get();
    const uint64_t begin = atom->sourceBegin();
    const uint8_t version = FSource->requireData(begin, 12)[8];
    if (version == 0) {
        if (FVerbose)
            LOG_TRACE(this) << "mdhd v0";
        // Two 4-byte times precede the time scale at 8 and the duration at 12. The duration counts
        // units of the time scale: 90000 at a time scale of 30000 is 3 seconds.
        const uint8_t* body = FSource->requireData(begin + 12, 16);
        FTimeScale = Utils::readBigEndian32(body + 8);
        FMediaDuration = Utils::readBigEndian32(body + 12);
        return true;
    }
    if (version == 1) {
        if (FVerbose)
            LOG_TRACE(this) << "mdhd v1";
        // With 8-byte times the time scale moves to 16. The duration at 20 is 8 bytes wide, which
        // ends the body at 28.
        const uint8_t* body = FSource->requireData(begin + 12, 28);
        FTimeScale = Utils::readBigEndian32(body + 16);
        FMediaDuration = Utils::readBigEndian64(body + 20);
        return true;
    }
    const Atom64 header = Atom64::read(*FSource, begin);
    LOG_WARNING(this) << std::hex << "Unsupport mdhd version: " << Log::fieldName("atom") << header;
    return false;
}

bool TrackInformation::parseHdlr(const AtomPointer& atom)
{
    if (FVerbose)
        LOG_TRACE(this) << std::hex << "Parsing " << Log::fieldName("Info") << atom.get();
    const uint8_t* body = FSource->requireData(atom->sourceBegin() + 12, 20);
    // Both codes are copied as raw bytes and may hold zeros or unprintable characters, which is
    // why dumpMembers escapes them. Appending gives exactly four characters only because reset has
    // emptied the strings.
    FComponentType.append(reinterpret_cast<const char*>(body), 4);
    FComponentSubType.append(reinterpret_cast<const char*>(body + 4), 4);
    return true;
}

bool TrackInformation::parseMinf(const AtomPointer& atom)
{
    if (FVerbose)
        LOG_TRACE(this) << std::hex << "Parsing " << Log::fieldName("Info") << atom.get();
    // The kind of track is taken from the media header atom that is present, not from the subtype
    // read by parseHdlr. The tests run in a fixed order, so with both vmhd and smhd present the
    // track counts as video.
    if (atom->hasChildAtom(fourCC("vmhd")))
        FTrackHandler = mthVideo;
    else if (atom->hasChildAtom(fourCC("smhd")))
        FTrackHandler = mthSound;
    else if (atom->hasChildAtom(fourCC("hmhd")))
        FTrackHandler = mthHint;
    else if (atom->hasChildAtom(fourCC("gmhd")))
        FTrackHandler = mthGeneric;
    else if (atom->hasChildAtom(fourCC("nmhd")))
        FTrackHandler = mthNull;
    else {
        LOG_WARNING(this) << std::hex << "No known media handler in " << Log::fieldName("Info") << atom.get();
        return false;
    }
    const AtomPointer stbl = atom->uniqueChildAtom(fourCC("stbl"));
    if (!stbl) {
        LOG_WARNING(this) << std::hex << "No sample table in " << Log::fieldName("Info") << atom.get();
        return false;
    }
    // Only video and sound tracks have their sample descriptions parsed. For the hint, generic and
    // null handlers both description maps stay empty, yet their samples are still located through
    // parseStblCommon.
    if ((FTrackHandler == mthVideo && !parseStblVideo(stbl)) || (FTrackHandler == mthSound && !parseStblSound(stbl))) {
        LOG_WARNING(this) << std::hex << "Could not parse " << Log::fieldName("Child") << stbl.get();
        return false;
    }
    if (!parseStblCommon(stbl)) {
        LOG_WARNING(this) << std::hex << "Could not parse " << Log::fieldName("Child") << stbl.get();
        return false;
    }
    return true;
}

// Logs under a function name handed in by the caller, so that lines from the helpers shared by
// several parsers show which parser they were working for.
#define KN_TRACK_LINE(level, function) LOG_LINE_AT(level, function, KN_LOG_FILE).setObject(this)

bool TrackInformation::parseStblVideo(const AtomPointer& atom)
{
    return parseStblDescriptions(atom, &TrackInformation::parseStsdVideo, "ContentRecognition::QuickTime::TrackInformation::parseStblVideo");
}

bool TrackInformation::parseStblSound(const AtomPointer& atom)
{
    return parseStblDescriptions(atom, &TrackInformation::parseStsdSound, "ContentRecognition::QuickTime::TrackInformation::parseStblSound");
}

// Common part of the video and sound variants, which differ in the stsd parser passed as a member
// pointer and in the name used for logging.
bool TrackInformation::parseStblDescriptions(
    const AtomPointer& atom, bool (TrackInformation::*parse)(const AtomPointer&), const char* function)
{
    if (FVerbose)
        KN_TRACK_LINE(::Log::lvTrace, function) << std::hex << "Parsing " << Log::fieldName("Info") << atom.get();
    const AtomPointer stsd = atom->uniqueChildAtom(fourCC("stsd"));
    if (!stsd) {
        KN_TRACK_LINE(::Log::lvWarning, function) << std::hex << "No stsd in " << Log::fieldName("Info") << atom.get();
        return false;
    }
    if (!(this->*parse)(stsd)) {
        KN_TRACK_LINE(::Log::lvWarning, function) << std::hex << "Could not parse " << Log::fieldName("Child")
                                                  << stsd.get();
        return false;
    }
    return true;
}

// Reads the entry count of an stsd, which lies behind the 8-byte header and the 4 bytes of version
// and flags; the first entry therefore starts at 16. The limit is checked before the callers loop
// over the count.
bool TrackInformation::descriptionCount(const AtomPointer& atom, uint32_t& count, const char* function)
{
    if (FVerbose)
        KN_TRACK_LINE(::Log::lvTrace, function) << std::hex << "Parsing " << Log::fieldName("Info") << atom.get();
    count = FSource->requireUInt32BE(atom->sourceBegin() + 12);
    if (count > MaxSampleDescriptions) {
        KN_TRACK_LINE(::Log::lvWarning, function) << std::hex << "Too many entries: " << Log::fieldName("Info")
                                                  << atom.get() << Log::fieldName("NumberOfEntries") << count;
        return false;
    }
    return true;
}

// Checks a table's stated count against a fixed limit and against the length of its atom, before
// the caller reads entries or allocates for them. headerLength is the number of bytes between body
// and the first entry: 4 for a lone count, 8 for stsz with its size and count.
bool TrackInformation::tableFits(const AtomPointer& atom, uint64_t body, uint32_t headerLength, uint32_t entrySize,
    uint32_t count, uint32_t limit, const char* function)
{
    if (count > limit) {
        KN_TRACK_LINE(::Log::lvWarning, function) << std::hex << "Too many entries: " << Log::fieldName("Info")
                                                  << atom.get() << Log::fieldName("NumberOfEntries") << count;
        return false;
    }
    // body minus sourceBegin is the 12 or 20 bytes skipped by tableBody. An stsc of 10 entries
    // needs 12 + 4 + 12 * 10 = 136 bytes; a longer atom is accepted too. The product is formed in
    // 64 bits, since a large count would overflow 32.
    if (body - atom->sourceBegin() + headerLength + entrySize * uint64_t(count) > atom->logicalLength()) {
        KN_TRACK_LINE(::Log::lvWarning, function) << std::hex << "Data doesn't fit in container: "
                                                  << Log::fieldName("Info") << atom.get()
                                                  << Log::fieldName("NumberOfEntries") << count;
        return false;
    }
    return true;
}

#undef KN_TRACK_LINE

// Goes over the child atoms behind the fixed fields of a sample entry and logs those it does not
// know. Nothing is stored, so stopping early costs log lines but does not fail the track.
void TrackInformation::walkEntryChildren(uint64_t from, uint64_t entryEnd, bool video)
{
    uint64_t position = from;
    // The first test keeps the unsigned subtraction from wrapping. It matters when a child's size
    // leads past the end of the entry, or when the entry states a size smaller than its fixed
    // fields, so that from already lies behind entryEnd. Fewer than 8 remaining bytes cannot hold
    // another header.
    while (position <= entryEnd && entryEnd - position >= 8) {
        const uint8_t* bytes = FSource->requireData(position, 8);
        const uint32_t size = Utils::readBigEndian32(bytes);
        const uint32_t type = Utils::readBigEndian32(bytes + 4);
        // An atom is never shorter than its header; such a size would creep through the entry
        // byte by byte.
        if (size < 8)
            return;
        // colr and avcC are expected in a video entry and are passed over silently. For sound each
        // child is logged.
        if (!video || (type != fourCC("colr") && type != fourCC("avcC"))) {
            Atom64 header;
            header.FSize32 = size;
            header.FType = type;
            // Written under the name of the sample description's parser, which walks them.
            if (video)
                LOG_LINE_AT(::Log::lvWarning, "ContentRecognition::QuickTime::TrackInformation::parseStsdVideo",
                    KN_LOG_FILE)
                        .setObject(this)
                    << std::hex << "Unhandled video sample entry child atom " << Log::fieldName("AtomSampleEntryChild")
                    << header;
            else
                LOG_LINE_AT(::Log::lvWarning, "ContentRecognition::QuickTime::TrackInformation::parseStsdSound",
                    KN_LOG_FILE)
                        .setObject(this)
                    << std::hex << "Unhandled audio sample entry child atom " << Log::fieldName("AtomSampleEntryChild")
                    << header;
        }
        position += size;
    }
}

bool TrackInformation::parseStsdVideo(const AtomPointer& atom)
{
    uint32_t count = 0;
    if (!descriptionCount(atom, count, "ContentRecognition::QuickTime::TrackInformation::parseStsdVideo"))
        return false;
    uint64_t entry = atom->sourceBegin() + 16;
    // Keys start at 1 because the sample-to-chunk table numbers descriptions from 1;
    // SampleSpecification::DescriptionIndex can thus be used as the key directly.
    for (uint32_t k = 1; k <= count; ++k) {
        // 86 bytes are the 8-byte entry header and the 78 bytes of fixed fields in a video sample
        // entry. Child atoms start right behind them.
        const uint8_t* bytes = FSource->requireData(entry, 86);
        const uint32_t entrySize = Utils::readBigEndian32(bytes);
        const uint32_t format = Utils::readBigEndian32(bytes + 4);
        VideoSampleDescription description;
        if (format == fourCC("avc1"))
            description.Format = vfAvc1;
        else if (format == fourCC("jpeg"))
            description.Format = vfJpeg;
        else
            LOG_WARNING(this) << std::hex << "Unhandled video format " << escaped(bytes + 4, 4);
        // The compressor name is a 32-byte field whose first byte is the length, which leaves at
        // most 31 characters. A stated length of 200 is cut to 31, so the copy ends at byte 82,
        // within the 86 requested.
        const uint32_t nameLength = std::min<uint32_t>(bytes[50], 31);
        description.CompressorName.assign(reinterpret_cast<const char*>(bytes + 51), nameLength);
        walkEntryChildren(entry + 86, entry + entrySize, true);
        FVideoSampleDescriptions[k] = description;
        entry += entrySize;
    }
    return true;
}

bool TrackInformation::parseStsdSound(const AtomPointer& atom)
{
    uint32_t count = 0;
    if (!descriptionCount(atom, count, "ContentRecognition::QuickTime::TrackInformation::parseStsdSound"))
        return false;
    uint64_t entry = atom->sourceBegin() + 16;
    for (uint32_t k = 1; k <= count; ++k) {
        // The 52 bytes are the 8-byte header, 28 bytes of fields common to sound entries, and the
        // 16 bytes that version 1 adds.
        const uint8_t* bytes = FSource->requireData(entry, 52);
        const uint32_t entrySize = Utils::readBigEndian32(bytes);
        const uint32_t format = Utils::readBigEndian32(bytes + 4);
        const uint16_t version = Utils::readBigEndian16(bytes + 16);
        AudioSampleDescription description;
        description.ChannelCount = Utils::readBigEndian16(bytes + 24);
        description.SampleSize = Utils::readBigEndian16(bytes + 26);
        // The rate is kept as stored, in 16.16 fixed point: 44100 Hz reads as 0xAC440000.
        description.SampleRate = Utils::readBigEndian32(bytes + 32);
        if (format == fourCC("mp4a"))
            description.Format = afMp4a;
        else if (format == fourCC("twos"))
            description.Format = afTwos;
        else if (format == fourCC("sowt"))
            description.Format = afSowt;
        else
            LOG_WARNING(this) << std::hex << "Unhandled audio format " << escaped(bytes + 4, 4);
        // Children are walked for version 1 only, where they begin at 52. An entry of at least 60
        // bytes has room for one 8-byte child header. Other versions keep the values read above,
        // and those beyond 1 also give a warning.
        if (version == 1) {
            if (entrySize >= 60)
                walkEntryChildren(entry + 52, entry + entrySize, false);
        } else if (version > 1) {
            LOG_WARNING(this) << std::hex << "Audio sample entry version " << version << " not supported";
        }
        FAudioSampleDescriptions[k] = description;
        entry += entrySize;
    }
    return true;
}

// Reads the tables needed to locate samples, whatever the kind of track: the sample-to-chunk runs,
// then the sizes, then the chunk offsets.
bool TrackInformation::parseStblCommon(const AtomPointer& atom)
{
    if (FVerbose)
        LOG_TRACE(this) << std::hex << "Parsing " << Log::fieldName("Info") << atom.get();
    const AtomPointer stsc = atom->uniqueChildAtom(fourCC("stsc"));
    if (!stsc) {
        LOG_WARNING(this) << std::hex << "No stsc in " << Log::fieldName("Info") << atom.get();
        return false;
    }
    if (!parseStsc(stsc)) {
        LOG_WARNING(this) << std::hex << "Could not parse " << Log::fieldName("Child") << stsc.get();
        return false;
    }
    struct Pair {
        const char* first;
        const char* second;
        const char* both;
        const char* neither;
        bool (TrackInformation::*parseFirst)(const AtomPointer&);
        bool (TrackInformation::*parseSecond)(const AtomPointer&);
    };
    // Each row names two forms of the same table, of which a track must have exactly one. With
    // both present it would be unclear which to believe, and with neither the samples could not be
    // placed, so either case fails the track.
    static const Pair Pairs[] = {
        { "stsz", "stz2", "Both stsz and stz2 in ", "No stsz or stz2 in ", &TrackInformation::parseStsz,
            &TrackInformation::parseStz2 },
        { "stco", "co64", "Both stco and co64 in ", "No stco or co64 in ", &TrackInformation::parseStco,
            &TrackInformation::parseCo64 },
    };
    for (const Pair& pair : Pairs) {
        const AtomPointer first = atom->uniqueChildAtom(Utils::readBigEndian32(reinterpret_cast<const uint8_t*>(pair.first)));
        const AtomPointer second = atom->uniqueChildAtom(Utils::readBigEndian32(reinterpret_cast<const uint8_t*>(pair.second)));
        if (first && second) {
            LOG_WARNING(this) << std::hex << pair.both << Log::fieldName("Info") << atom.get();
            return false;
        }
        if (!first && !second) {
            LOG_WARNING(this) << std::hex << pair.neither << Log::fieldName("Info") << atom.get();
            return false;
        }
        // Just one of first and second is set at this point, so one of the two parsers runs for
        // each row.
        if (first && !(this->*pair.parseFirst)(first)) {
            LOG_WARNING(this) << std::hex << "Could not parse " << Log::fieldName("Child1") << first.get();
            return false;
        }
        if (second && !(this->*pair.parseSecond)(second)) {
            LOG_WARNING(this) << std::hex << "Could not parse " << Log::fieldName("Child2") << second.get();
            return false;
        }
    }
    return true;
}

bool TrackInformation::parseStsc(const AtomPointer& atom)
{
    if (FVerbose)
        LOG_TRACE(this) << std::hex << "Parsing " << Log::fieldName("Info") << atom.get();
    const uint64_t body = tableBody(*atom);
    const uint32_t count = FSource->requireUInt32BE(body);
    if (!tableFits(atom, body, 4, 12, count, MaxSampleToChunkEntries, "ContentRecognition::QuickTime::TrackInformation::parseStsc"))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        // An entry is 12 bytes: first chunk, samples per chunk and description index. The offset
        // is computed in 64 bits so that it cannot overflow for a large i.
        const uint8_t* bytes = FSource->requireData(body + 4 + 12 * uint64_t(i), 12);
        const uint32_t firstChunk = Utils::readBigEndian32(bytes);
        // The map holds one run per first chunk, and a second run with the same key would silently
        // replace the first. Keys need not be in order in the file; SampleCollection::addTrack
        // takes the end of a run from the key that follows.
        if (FSampleChunkMap.count(firstChunk) != 0) {
            LOG_WARNING(this) << std::hex << "Corrupted sample to chunk data, " << Log::fieldName("FirstChunk")
                              << firstChunk << " already seen";
            return false;
        }
        FSampleChunkMap[firstChunk] = SampleChunkMapEntry { Utils::readBigEndian32(bytes + 4), Utils::readBigEndian32(bytes + 8) };
    }
    return true;
}

bool TrackInformation::parseStsz(const AtomPointer& atom)
{
    if (FVerbose)
        LOG_TRACE(this) << std::hex << "Parsing " << Log::fieldName("Info") << atom.get();
    const uint64_t body = tableBody(*atom);
    const uint8_t* head = FSource->requireData(body, 8);
    const uint32_t size = Utils::readBigEndian32(head);
    const uint32_t count = Utils::readBigEndian32(head + 4);
    // A size other than 0 applies to all samples and no table follows, so the count has nothing to
    // be checked against here. SampleCollection::addTrack limits it before using it.
    if (size != 0) {
        FSampleSizes.setFixed(size, count);
        return true;
    }
    if (!tableFits(atom, body, 8, 4, count, MaxTableEntries, "ContentRecognition::QuickTime::TrackInformation::parseStsz"))
        return false;
    // Allocated only after tableFits has accepted the count, which therefore cannot ask for more
    // entries than the atom has room for.
    std::vector<uint32_t> sizes(count);
    uint64_t position = body + 8;
    uint32_t done = 0;
    // Read in runs, so that a large table is not fetched four bytes at a time.
    while (done < count) {
        // 10000 entries are read in runs of 4096, 4096 and 1808. At 4 bytes each, a full run is a
        // request of 16384 bytes.
        const uint32_t run = std::min<uint32_t>(count - done, runEntries(8));
        const uint8_t* bytes = FSource->requireData(position, run * 4);
        for (uint32_t i = 0; i < run; ++i)
            sizes[done + i] = Utils::readBigEndian32(bytes + 4 * i);
        done += run;
        position += uint64_t(run) * 4;
    }
    FSampleSizes.setDynamic(std::move(sizes));
    return true;
}

// A track that keeps its sizes in stz2 is rejected as a whole: the false travels up through
// parseStblCommon to initFromTrakAtom, which resets the members.
bool TrackInformation::parseStz2(const AtomPointer& atom)
{
    if (FVerbose)
        LOG_TRACE(this) << std::hex << "Parsing " << Log::fieldName("Info") << atom.get();
    LOG_ERROR(this) << "Unsupported stz2";
    return false;
}

bool TrackInformation::parseStco(const AtomPointer& atom) { return parseChunkOffsets(atom, 4); }

bool TrackInformation::parseCo64(const AtomPointer& atom) { return parseChunkOffsets(atom, 8); }

// stco and co64 differ only in the width of their entries.
bool TrackInformation::parseChunkOffsets(const AtomPointer& atom, uint32_t entrySize)
{
    if (FVerbose)
        LOG_TRACE(this) << std::hex << "Parsing " << Log::fieldName("Info") << atom.get();
    const uint64_t body = tableBody(*atom);
    const uint32_t count = FSource->requireUInt32BE(body);
    if (!tableFits(atom, body, 4, entrySize, count, MaxTableEntries, "ContentRecognition::QuickTime::TrackInformation::parseChunkOffsets"))
        return false;
    // Element i holds the offset of chunk i + 1, which is why SampleCollection::addTrack reads
    // offsets[k - 1].
    FChunkOffsets.resize(count);
    uint64_t position = body + 4;
    uint32_t done = 0;
    while (done < count) {
        // The run is the same number of entries for both widths, so a full request is 16384 bytes
        // for stco and 32768 for co64.
        const uint32_t run = std::min<uint32_t>(count - done, runEntries(8));
        const uint8_t* bytes = FSource->requireData(position, run * entrySize);
        // Offsets from stco are widened to 64 bits, so later code need not know which of the two
        // atoms they came from.
        for (uint32_t i = 0; i < run; ++i)
            FChunkOffsets[done + i] = entrySize == 8 ? Utils::readBigEndian64(bytes + 8 * i)
                                                     : Utils::readBigEndian32(bytes + 4 * i);
        done += run;
        position += uint64_t(run) * entrySize;
    }
    return true;
}

void TrackInformation::dumpMembers(Log::ObjectDumper& dumper) const
{
    // The comparison works for 32-bit and 64-bit members because each call passes the marker of
    // its own width. An unset value is written under the name without the leading F. A version 0
    // duration of all ones is not the 64-bit marker and appears as the number 4294967295.
    const auto number = [&](std::string_view name, std::string_view invalidName, auto value, auto invalid) {
        if (value == invalid)
            dumper.member(invalidName, std::string_view("Invalid"));
        else
            dumper.member(name, value);
    };
    number("FTrackId", "TrackId", FTrackId, Invalid32);
    number("FTrackDuration", "TrackDuration", FTrackDuration, Invalid64);
    number("FWidth", "Width", FWidth, Invalid32);
    number("FHeight", "Height", FHeight, Invalid32);
    number("FMediaDuration", "MediaDuration", FMediaDuration, Invalid64);
    number("FTimeScale", "TimeScale", FTimeScale, Invalid32);
    dumper.member("FComponentType", Utils::escapeNonPrintable(FComponentType.data(), FComponentType.size()));
    dumper.member("FComponentSubType", Utils::escapeNonPrintable(FComponentSubType.data(), FComponentSubType.size()));
    dumper.member("FTrackHandler", mediaTrackHandlerText(FTrackHandler));
    dumper.member("FVideoSampleDescriptions", FVideoSampleDescriptions);
    dumper.member("FAudioSampleDescriptions", FAudioSampleDescriptions);
    dumper.member("FSampleChunkMap", FSampleChunkMap);
    dumper.member("FSampleSizes", FSampleSizes);
    dumper.member("FChunkOffsets", FChunkOffsets);
}
