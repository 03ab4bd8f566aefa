// FileInf::QTParserNew: the atom walk, the layout decision, the summary and the type; the
// recovery of media data detached from the header is in the second half of this file.
#include "fileinf/src/QTParserNew.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/ByteOrder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <limits>
#include <new>

using namespace FileInf;

namespace {

// The codes are big-endian values like those QTAtom64::type() returns, so the two compare directly
// whatever the machine's byte order.
constexpr uint32_t TypeMoov = fourCC("moov");
constexpr uint32_t TypeMdat = fourCC("mdat");
constexpr uint32_t TypeWide = fourCC("wide");
constexpr uint32_t TypeFtyp = fourCC("ftyp");
constexpr uint32_t TypeMoof = fourCC("moof");
constexpr uint32_t TypeTrak = fourCC("trak");
constexpr uint32_t TypeMdia = fourCC("mdia");
constexpr uint32_t TypeMinf = fourCC("minf");
constexpr uint32_t TypeVmhd = fourCC("vmhd");
constexpr uint32_t TypeStbl = fourCC("stbl");
constexpr uint32_t TypeStsz = fourCC("stsz");
constexpr uint32_t TypeStsc = fourCC("stsc");
constexpr uint32_t TypeStco = fourCC("stco");
constexpr uint32_t TypeCo64 = fourCC("co64");
constexpr uint32_t TypeHdlr = fourCC("hdlr");
constexpr uint32_t TypeMvhd = fourCC("mvhd");
constexpr uint32_t TypeTkhd = fourCC("tkhd");
constexpr uint32_t TypeStsd = fourCC("stsd");
constexpr uint32_t TypeMdhd = fourCC("mdhd");
constexpr uint32_t TypeStts = fourCC("stts");

// Asked of the first atom of a run alone. The atoms behind it need just a valid type and size, so
// an unknown type does not end a run that has begun.
constexpr uint32_t KnownFirstAtoms[]
    = { TypeMoov, TypeMdat, fourCC("pnot"), TypeWide, TypeFtyp, fourCC("skip") };
// The types buildChildTree descends into; other atoms stay leaves. 'stsd' is not among them,
// because collectAtomMetadata steps through its entries itself.
constexpr uint32_t ContainerAtoms[] = { TypeMoov, TypeTrak, TypeMdia, TypeMinf, fourCC("cmov"),
    fourCC("udta"), TypeStbl, fourCC("CNTH"), fourCC("CNOP"), fourCC("meta") };

template <size_t N> bool isOneOf(uint32_t type, const uint32_t (&types)[N])
{
    return std::find(std::begin(types), std::end(types), type) != std::end(types);
}

// A second atom of these types ends a top-level run, which keeps the header of a following file
// out of this one.
bool isSingleton(uint32_t type) { return type == TypeMoov || type == TypeFtyp; }

// Seconds since 1904-01-01 of a movie header as microseconds since 1970-01-01; false for times
// at or before 1970 and for those whose microseconds do not fit.
bool movieTimeToUnixMicroseconds(uint64_t movieTime, uint64_t& out)
{
    constexpr uint64_t SecondsFrom1904To1970 = 2082844800;
    constexpr uint64_t MaxSeconds = uint64_t(std::numeric_limits<int64_t>::max()) / 1000000;
    // The first comparison must come first, as it keeps the unsigned subtraction from wrapping. A
    // movie time of 2082844801 gives 1000000; a time of 0 returns false with out untouched, so the
    // caller can go on to another time.
    if (movieTime <= SecondsFrom1904To1970 || movieTime - SecondsFrom1904To1970 > MaxSeconds)
        return false;
    out = (movieTime - SecondsFrom1904To1970) * 1000000;
    return true;
}

// Shared by the parsers of the whole process. Relaxed order is enough, since no other data is
// published through the counter.
std::atomic<uint64_t> GContiguousWalks { 0 };

} // namespace

uint64_t QTParserNew::contiguousWalks() { return GContiguousWalks.load(std::memory_order_relaxed); }

QTParserNew::QTParserNew(Utils::DataView& view)
    : QTParserNew(view, 0, ~uint64_t(0))
{
}

QTParserNew::QTParserNew(Utils::DataView& view, uint64_t begin, uint64_t end)
    : Parser(view, begin, end)
{
}

// Also drops a header still waiting from an earlier walk, so after a new parse offerDetachedMdat
// cannot complete the old one. The child count and the track state are not cleared here:
// buildAtomTree and completeTree restart them.
void QTParserNew::reset()
{
    FAtomTree.clear();
    FOrphan.reset();
    FReadEnd = 0;
    FWalkedOnlyItsLayout = false;
}

// Notes how far reads have reached before passing the request on, so a read that fails counts too.
// doParse compares the mark with the end of the layout.
const uint8_t* QTParserNew::data(uint64_t offset, uint32_t length)
{
    // A sum that would wrap to a small number is held at the largest value; otherwise a wild read
    // would leave no trace in the mark.
    FReadEnd = std::max(FReadEnd, offset > ~uint64_t(0) - length ? ~uint64_t(0) : offset + length);
    return Parser::data(offset, length);
}

// Takes four letters or digits, with blanks allowed at the end only: "url " passes, "a bc" does
// not. The one exception is the byte 0xA9 followed by "fmt".
bool QTParserNew::isValidAtomType(const uint8_t* type)
{
    if (type[0] == 0xA9 && std::memcmp(type + 1, "fmt", 3) == 0)
        return true;
    // Once a blank has been seen, a letter or digit after it makes the type invalid.
    bool blank = false;
    for (int i = 0; i < 4; ++i) {
        const uint8_t c = type[i];
        if (c == ' ') {
            blank = true;
            continue;
        }
        const bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (blank || !alphanumeric)
            return false;
    }
    return true;
}

bool QTParserNew::isValidAtomType(uint32_t type)
{
    // Puts the code back into stored byte order, so both overloads apply one rule.
    const uint8_t bytes[4] = { uint8_t(type >> 24), uint8_t(type >> 16), uint8_t(type >> 8), uint8_t(type) };
    return isValidAtomType(bytes);
}

// remaining is what is left of the window or of the parent atom. A size of 0 would keep the walks
// on the same spot, and a larger one would carry them out of their range; the callers add the size
// without a further check because of this test.
bool QTParserNew::isValidAtomHeader(const QTAtom64& header, uint64_t remaining)
{
    return isValidAtomType(header.type()) && header.size() != 0 && header.size() <= remaining;
}

// 'wide' counts as media data too, so a run of 'ftyp' and 'wide' without an 'mdat' is taken as
// contiguous by doParse.
bool QTParserNew::hasDataAtom(const AtomTree& tree)
{
    return std::any_of(tree.FTopLevelAtoms.begin(), tree.FTopLevelAtoms.end(), [](const auto& entry) {
        return entry.second->type() == TypeMdat || entry.second->type() == TypeWide;
    });
}

bool QTParserNew::hasHeaderAtom(const AtomTree& tree)
{
    return std::any_of(tree.FTopLevelAtoms.begin(), tree.FTopLevelAtoms.end(), [](const auto& entry) {
        return entry.second->type() == TypeFtyp || entry.second->type() == TypeMoov;
    });
}

// Searches breadth first, so an atom nearer the top is found before a deeper one of the same type.
// Gives null when the type does not occur.
QTParserNew::AtomPointer QTParserNew::findFirstAtom(const AtomTree& tree, uint32_t type)
{
    std::deque<AtomPointer> queue;
    for (const auto& [position, atom] : tree.FTopLevelAtoms)
        queue.push_back(atom);
    while (!queue.empty()) {
        AtomPointer atom = std::move(queue.front());
        queue.pop_front();
        if (atom->type() == type)
            return atom;
        for (const auto& [position, child] : atom->children())
            queue.push_back(child);
    }
    return nullptr;
}

// The extended size is read only when the 32-bit size asks for it, so that an 8-byte atom that
// ends exactly where the data ends is still read.
bool QTParserNew::readAtomHeader(uint64_t offset, QTAtom64& header)
{
    const uint8_t* bytes = data(offset, 8);
    if (!bytes)
        return false;
    // The header is filled in before the extended size is known to be readable, so its contents
    // are not to be used when this returns false.
    header = QTAtom64(bytes);
    if (header.hasExtendedSize()) {
        // The comparison keeps offset + 8 from wrapping round to the start of the window.
        bytes = offset <= ~uint64_t(0) - 8 ? data(offset + 8, 8) : nullptr;
        if (!bytes)
            return false;
        header.setExtendedSize(Utils::readBigEndian64(bytes));
    }
    return true;
}

// buildAtomTree restarts the count and appendDetachedMdat goes on with it, so one limit covers a
// header and the media atoms appended to it.
void QTParserNew::countChildAtom()
{
    // A container's size may span the whole window; filled with 8-byte atoms it would make a
    // record of every 8 bytes.
    if (++FChildAtomCount > MaxChildAtomCount) {
        LOG_WARNING(this) << "Too many atoms: " << FChildAtomCount;
        // The exception leaves the whole recursion at once. In a walk Parser::parse turns it into
        // psFailed; for an offered candidate offerDetachedMdat catches it and refuses the
        // candidate.
        throw std::bad_alloc();
    }
}

// Carries two positions: windowOffset is where the bytes lie now, logicalOffset where the atom
// belongs in the joined file. They part as soon as media data and header are detached. Null stands
// for an unreadable header as well as an invalid one, and either ends the caller's walk.
QTParserNew::AtomPointer QTParserNew::createAtomInfo(uint64_t logicalOffset, uint64_t windowOffset)
{
    QTAtom64 header;
    if (!readAtomHeader(windowOffset, header)) {
        LOG_DEBUG(this) << "Unable to read atom at " << Log::fieldName("AbsolutePos")
                        << absolutePosition(windowOffset);
        return nullptr;
    }
    // An offset at or behind the window's end leaves 0 bytes; the bare subtraction would wrap to a
    // huge number and let almost any size pass.
    const uint64_t remaining = windowOffset < size() ? size() - windowOffset : 0;
    if (isValidAtomHeader(header, remaining))
        return std::make_shared<QuickTimeAtomInfo>(header.type(), logicalOffset, header.size(), windowOffset);
    if (FVerbose) {
        LOG_DEBUG(this) << "Invalid atom at " << Log::fieldName("AbsolutePos")
                        << absolutePosition(windowOffset) << Log::fieldName("AtomData") << header;
    }
    return nullptr;
}

// Follows the top-level atoms by their sizes first and builds their children afterwards, so an
// atom that is refused never gets a subtree. Returns 2 when the first type is not a known one,
// else 0. A result of 0 does not promise an atom: a known type with an invalid size adds none, so
// callers must look at what the tree holds.
int QTParserNew::buildAtomTree(uint64_t start, AtomTree& tree)
{
    const uint8_t* first = data(start, 8);
    if (!first || !isOneOf(Utils::readBigEndian32(first + 4), KnownFirstAtoms))
        return 2;
    if (FVerbose)
        LOG_DEBUG(this) << "Starting toplevel atom parse at " << Log::fieldName("AbsolutePos")
                        << absolutePosition(start);

    FChildAtomCount = 0;
    const size_t firstNew = tree.FTopLevelAtoms.size();
    uint64_t position = start;
    uint64_t readBeforeLook = FReadEnd;
    // Logical positions count from the start of this run, not of the window: for a header found at
    // 10000 its first atom has logical position 0.
    AtomPointer atom = createAtomInfo(0, start);
    while (atom) {
        if (!canAppendTopLevelAtom(atom, tree))
            break;
        tree.FAtomsByType.emplace(atom->type(), atom);
        tree.FTopLevelAtoms.emplace_back(atom->positionInParserView(), atom);
        // A valid size never runs past the window, so the position stays inside it.
        position += atom->size();
        // Taken before the next look so that a look which finds nothing can be taken back. With
        // atoms ending at 1000, the look raises FReadEnd to 1008, and after the loop it returns to
        // 1000 unless earlier reads went further.
        readBeforeLook = FReadEnd;
        atom = createAtomInfo(position - start, position);
    }
    // The look for a further atom only decided where the atoms end: where the data ends, the
    // walk ends there all the same.
    FReadEnd = std::max(readBeforeLook, position);
    if (FVerbose)
        LOG_DEBUG(this) << "Ending toplevel atom parse at " << Log::fieldName("AbsolutePos")
                        << absolutePosition(position);

    for (size_t i = firstNew; i < tree.FTopLevelAtoms.size(); ++i)
        buildChildTree(tree.FTopLevelAtoms[i].second, 0);
    return 0;
}

// Asks the by-type map rather than the list, so an atom that stands in the map alone also counts
// as present. isFtypForMdatNode relies on this to announce media data found elsewhere.
bool QTParserNew::canAppendTopLevelAtom(const AtomPointer& atom, const AtomTree& tree)
{
    const uint32_t type = atom->type();
    if (isSingleton(type) && tree.FAtomsByType.count(type) != 0) {
        if (FVerbose) {
            LOG_DEBUG(this) << "Multiple singleton atoms:";
            LOG_DEBUG(this) << "Found " << Log::fieldName("AtomInfo") << *atom;
            const auto [first, last] = tree.FAtomsByType.equal_range(type);
            for (auto it = first; it != last; ++it)
                LOG_DEBUG(this) << "Already present: " << Log::fieldName("AtomInfo") << *it->second;
        }
        return false;
    }
    // A second 'mdat' may follow directly on a 'moof' or on an 'mdat' of 8 bytes, which is a bare
    // header. Sizes 8 and 5000 in a row are accepted; 5000 followed by another is taken as the end
    // of the file.
    if (type == TypeMdat && tree.FAtomsByType.count(TypeMdat) != 0) {
        // The list can be empty while the map already holds an 'mdat', and back() needs an entry.
        if (!tree.FTopLevelAtoms.empty()) {
            const AtomPointer& previous = tree.FTopLevelAtoms.back().second;
            if (previous->type() == TypeMoof || (previous->type() == TypeMdat && previous->size() == 8))
                return true;
        }
        LOG_DEBUG(this) << "Multiple mdat without preceding moof";
        LOG_DEBUG(this) << "Found " << Log::fieldName("AtomInfo") << *atom;
        const auto [first, last] = tree.FAtomsByType.equal_range(TypeMdat);
        for (auto it = first; it != last; ++it)
            LOG_DEBUG(this) << "Already present: " << Log::fieldName("AtomInfo") << *it->second;
        return false;
    }
    return true;
}

// Reads the children of a container from behind its 8-byte header and descends into those that are
// containers themselves. An unreadable or invalid child ends this container's list, but the
// children before it stay and the parent's walk goes on.
void QTParserNew::buildChildTree(const AtomPointer& atom, uint32_t depth)
{
    if (!isOneOf(atom->type(), ContainerAtoms))
        return;
    // Bounds the recursion. The atom itself stays in the tree as a leaf; just its contents are
    // left out.
    if (depth >= MaxDepth) {
        if (FVerbose)
            LOG_DEBUG(this) << "Atoms nested too deep: " << Log::fieldName("AtomInfo") << *atom;
        return;
    }
    const uint64_t base = atom->positionInParserView();
    uint64_t offset = 8;
    while (offset < atom->size()) {
        QTAtom64 header;
        if (!readAtomHeader(base + offset, header)) {
            LOG_DEBUG(this) << "Unable to read atom at " << Log::fieldName("AbsolutePos")
                            << absolutePosition(base + offset);
            return;
        }
        // The loop condition holds offset below the atom's size, so the subtraction cannot wrap,
        // and a child that would reach out of its parent is refused.
        if (!isValidAtomHeader(header, atom->size() - offset)) {
            if (FVerbose) {
                LOG_DEBUG(this) << "Invalid atom at " << Log::fieldName("AbsolutePos")
                                << absolutePosition(base + offset) << Log::fieldName("AtomData") << header;
            }
            return;
        }
        countChildAtom();
        // A child is created with its offset in the parent and a window position of 0. It must be
        // attached before the descent, since the recursive call asks it for its place in the
        // window.
        auto child = std::make_shared<QuickTimeAtomInfo>(header.type(), offset, header.size(), 0);
        atom->addChild(child);
        buildChildTree(child, depth + 1);
        offset += header.size();
    }
}

// The top-level atoms decide the layout. Data and header together are a contiguous file; a header
// alone leads to a search for its media data behind it; data alone leads to a search for a header
// behind it. Each of the three needs its mode enabled, or the parse fails.
EParseStatus QTParserNew::doParse()
{
    AtomTree tree;
    if (buildAtomTree(0, tree) != 0)
        return psFailed;
    if (FVerbose) {
        LOG_DEBUG(this) << "Initial structure";
        dumpTree(tree);
    }

    const bool hasData = hasDataAtom(tree);
    const bool hasHeader = hasHeaderAtom(tree);
    if (hasData && hasHeader) {
        if (!isModeEnabled(qmContiguous)) {
            if (FVerbose)
                LOG_DEBUG(this) << "Contiguous not enabled";
            return psFailed;
        }
        const AtomPointer& first = tree.FTopLevelAtoms.front().second;
        const AtomPointer& last = tree.FTopLevelAtoms.back().second;
        // One extent from the first atom to the end of the last. It has to be set before
        // completeTree, which moves the tree away and leaves the references first and last
        // unusable.
        tree.FLayout.append(first->positionInParserView(), last->positionInParserView() + last->size());
        completeTree(tree);
        // Evaluated after completeTree, so that the reads of the summary count as well and the
        // layout is in its final place.
        FWalkedOnlyItsLayout = FReadEnd <= FAtomTree.FLayout.endPos();
        GContiguousWalks.fetch_add(1, std::memory_order_relaxed);
        return psComplete;
    } else if (hasHeader) {
        if (!isModeEnabled(qmDetachedMdatBack)) {
            if (FVerbose)
                LOG_DEBUG(this) << "Detached Mdat Back not enabled";
            return psFailed;
        }
        // False also covers a header that was put aside in FOrphan: parse then reports psFailed,
        // though offerDetachedMdat may still complete the result later.
        if (!recoverDetachedMdatBack(tree))
            return psFailed;
    } else if (hasData) {
        if (!isModeEnabled(qmDetachedMdatFront)) {
            if (FVerbose)
                LOG_DEBUG(this) << "Detached Mdat Front not enabled";
            return psFailed;
        }
        if (!recoverDetachedMdatFront(tree))
            return psFailed;
    } else {
        if (FVerbose)
            LOG_DEBUG(this) << "Missing required atoms";
        return psFailed;
    }

    completeTree(tree);
    return psComplete;
}

void QTParserNew::completeTree(AtomTree& tree)
{
    // The summary is read into the local tree, so that a read failure in it leaves the result
    // empty as every failed parse does.
    FHandlerType.clear();
    // The time scale and the handler type pass from one atom to later ones during the walk below.
    // Without clearing them, the first track could be read with values from an earlier file.
    FMediaTimeScale = 0;
    for (const auto& [position, atom] : tree.FTopLevelAtoms)
        collectAtomMetadata(tree, atom);
    // Needs the brands and the video and audio marks, so it has to follow the collection.
    determineFileType(tree);
    FAtomTree = std::move(tree);
    if (FVerbose) {
        LOG_DEBUG(this) << "Final structure";
        dumpTree(FAtomTree);
    }
}

// Visits an atom, then its children, so that what 'mdhd' and 'hdlr' leave in the members is there
// for the 'stts' and 'stsd' that come later in the same track. A required read outside the data
// throws and ends the whole summary.
void QTParserNew::collectAtomMetadata(AtomTree& tree, const AtomPointer& atom)
{
    const uint64_t base = atom->positionInParserView();
    switch (atom->type()) {
    case TypeFtyp: {
        const uint8_t* brand = requireData(base + 8, 4);
        // A brand that does not pass as an atom type becomes an empty string, while the file
        // itself is still accepted.
        tree.FMajorBrand
            = isValidAtomType(brand) ? std::string(reinterpret_cast<const char*>(brand), 4) : std::string();
        tree.FCompatibleBrands.clear();
        // The four bytes at 12, between the major brand and the list, are passed over. An atom of
        // 24 bytes yields compatible brands at 16 and 20; the set merges repeated ones.
        for (uint64_t offset = 16; offset < atom->size(); offset += 4) {
            brand = requireData(base + offset, 4);
            if (isValidAtomType(brand))
                tree.FCompatibleBrands.emplace(reinterpret_cast<const char*>(brand), 4);
        }
        break;
    }
    case TypeHdlr: {
        const uint8_t* bytes = requireData(base + 16, 4);
        // Cut at the first zero byte, so a handler field padded with zeros compares as a shorter
        // text.
        const std::string handler(
            reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), 4));
        // The media handler of 'mdia' names the track's kind; a QuickTime data handler in
        // 'minf' ("url ", "alis") follows it and must not hide it from the sample descriptions.
        const AtomPointer parent = atom->parent();
        if (!parent || parent->type() != TypeMinf)
            FHandlerType = handler;
        if (handler == "vide")
            tree.FHasVideo = true;
        else if (handler == "soun")
            tree.FHasAudio = true;
        break;
    }
    case TypeMvhd: {
        const uint8_t version = requireUInt8(base + 8);
        uint64_t creation = 0;
        uint64_t modification = 0;
        uint64_t timeScale = 0;
        uint64_t duration = 0;
        // Version 1 stores both times and the duration in 64 bits: 8 + 8 + 4 + 8 = 28 bytes behind
        // the version and flags. Otherwise there are four 32-bit fields, 16 bytes.
        if (version == 1) {
            const uint8_t* bytes = requireData(base + 12, 28);
            creation = Utils::readBigEndian64(bytes);
            modification = Utils::readBigEndian64(bytes + 8);
            timeScale = Utils::readBigEndian32(bytes + 16);
            duration = Utils::readBigEndian64(bytes + 20);
        } else {
            const uint8_t* bytes = requireData(base + 12, 16);
            creation = Utils::readBigEndian32(bytes);
            modification = Utils::readBigEndian32(bytes + 4);
            timeScale = Utils::readBigEndian32(bytes + 8);
            duration = Utils::readBigEndian32(bytes + 12);
        }
        uint64_t microseconds = 0;
        // The creation time is preferred and the modification time steps in when it cannot be
        // converted. With neither usable, the tree's time stays as it was.
        if (movieTimeToUnixMicroseconds(creation, microseconds)
            || movieTimeToUnixMicroseconds(modification, microseconds))
            tree.FCreationTime = microseconds;
        // Whole seconds and the rest are converted apart, so a large 64-bit duration does not
        // swallow the fraction before the division. A duration of 1500 at 600 ticks a second gives
        // 0.5 + 2 = 2.5. A time scale of 0 must not reach the division.
        if (timeScale != 0 && duration != 0)
            tree.FDuration = float(duration % timeScale) / float(timeScale) + float(duration / timeScale);
        break;
    }
    case TypeMdhd: {
        // The track's own clock, in which its sample durations count.
        const bool version1 = requireUInt8(base + 8) == 1;
        // Version 1 has two 64-bit times before the time scale, 12 + 16 = 28; otherwise they take
        // 32 bits each, 12 + 8 = 20.
        FMediaTimeScale = requireUInt32BE(base + (version1 ? 28 : 20));
        break;
    }
    // Works from values left by earlier atoms: with no time scale known or another handler in
    // force, the rate is left unset. The rate already found is the mark that a later video track
    // is not to replace it.
    case TypeStts: {
        // The first video track's frames over the time they fill: the average frame rate.
        if (FHandlerType != "vide" || tree.FVideoFramesPerSecond > 0 || FMediaTimeScale == 0)
            break;
        const uint32_t entries = requireUInt32BE(base + 12);
        // Computed in 64 bits, so a huge entry count cannot wrap and pass. A table larger than its
        // atom costs just the frame rate, not the parse.
        if (16 + uint64_t(entries) * 8 > atom->size())
            break;
        uint64_t frames = 0;
        uint64_t ticks = 0;
        for (uint32_t entry = 0; entry < entries; ++entry) {
            const uint8_t* pair = requireData(base + 16 + uint64_t(entry) * 8, 8);
            const uint64_t count = Utils::readBigEndian32(pair);
            // A pair is a number of frames and the ticks each of them lasts. 300 frames of 1001
            // ticks at a time scale of 30000 give 300 × 30000 / 300300, about 29.97 frames a
            // second.
            frames += count;
            ticks += count * Utils::readBigEndian32(pair + 4);
        }
        if (frames != 0 && ticks != 0)
            tree.FVideoFramesPerSecond = float(double(frames) * double(FMediaTimeScale) / double(ticks));
        break;
    }
    case TypeTkhd: {
        const bool version1 = requireUInt8(base + 8) == 1;
        // The sizes are 16.16 fixed-point numbers, and reading their upper 16 bits gives whole
        // pixels: 0x02800000 reads as 640. The wider times and duration of version 1 move both
        // fields by 12 bytes.
        const uint16_t width = requireUInt16BE(base + (version1 ? 96 : 84));
        const uint16_t height = requireUInt16BE(base + (version1 ? 100 : 88));
        // The first track with a size sets it. Tracks without one, such as sound, store 0 and
        // change nothing.
        if (tree.FWidth == 0 && width != 0)
            tree.FWidth = width;
        if (tree.FHeight == 0 && height != 0)
            tree.FHeight = height;
        break;
    }
    case TypeStsd: {
        const uint32_t count = requireUInt32BE(base + 12);
        uint64_t offset = 16;
        // Each entry is at least one byte and must fit in the atom, so the walk ends inside it.
        for (uint32_t index = 0; index < count; ++index) {
            QTAtom64 entry;
            // An entry that cannot be read fails the summary, and the error's range lets parse set
            // neededPastEnd where the data ended too early. An entry that is readable but invalid
            // merely ends the list.
            if (!readAtomHeader(base + offset, entry))
                throw Utils::DataAccessError(base + offset, 16);
            if (!isValidAtomHeader(entry, offset < atom->size() ? atom->size() - offset : 0))
                break;
            if (FHandlerType == "soun") {
                // The channel count lies 24 bytes into a sound entry and the 16.16 sample rate 32
                // bytes in; shifting 0xAC440000 leaves 44100. A later sound entry replaces the
                // values of an earlier one.
                tree.FAudioChannels = requireUInt16BE(base + offset + 24);
                tree.FAudioSampleRate = requireUInt32BE(base + offset + 32) >> 16;
            }
            offset += entry.size();
        }
        break;
    }
    default:
        break;
    }
    for (const auto& [position, child] : atom->children())
        collectAtomMetadata(tree, child);
}

void QTParserNew::determineFileType(const AtomTree& tree)
{
    FFileType = fileTypeFromBrands(tree.FMajorBrand, tree.FCompatibleBrands, tree.FHasVideo, tree.FHasAudio);
}

// The order of the rows decides, not which brand is the major one. A major brand "isom" with a
// compatible "3gp4" gives ft3GP, because that row stands before the MP4 rows. Without a match the
// type stays ftMOV.
EFileType QTParserNew::fileTypeFromBrands(
    const std::string& majorBrand, const std::set<std::string>& compatibleBrands, bool hasVideo, bool hasAudio)
{
    struct BrandType {
        std::string_view FBrand;
        EFileType FType;
    };
    // clang-format off
    static constexpr BrandType BrandTypes[] = {
        { "k3g1", ftSKM },
        { "3g2", ft3G2 },
        { "3gp", ft3GP },
        { "mp4", ftMP4 },
        { "isom", ftMP4 },
        { "avc1", ftMP4 },
        { "m4a", ftM4A },
        { "msnv", ftMSNV },
    };
    // clang-format on
    EFileType type = ftMOV;
    for (const BrandType& row : BrandTypes) {
        // Rows match as prefixes, so "3gp" covers "3gp4" and "3gp5" alike.
        const auto matches = [&row](const std::string& candidate) { return candidate.starts_with(row.FBrand); };
        if (matches(majorBrand) || std::any_of(compatibleBrands.begin(), compatibleBrands.end(), matches)) {
            type = row.FType;
            break;
        }
    }
    // A general MP4 brand does not tell what is inside, so the tracks do: video alone or audio
    // alone narrows the type, while both or neither leave ftMP4.
    if (type == ftMP4 && hasVideo && !hasAudio)
        type = ftM4V;
    else if (type == ftMP4 && hasAudio && !hasVideo)
        type = ftM4A;
    return type;
}

void QTParserNew::dumpTree(const AtomTree& tree)
{
    for (const auto& [position, atom] : tree.FTopLevelAtoms)
        dumpNode(atom, 0);
}

void QTParserNew::dumpNode(const AtomPointer& atom, uint32_t depth)
{
    LOG_DEBUG(this) << std::dec << std::string(size_t(depth) * 2, ' ') + atom->identifier() << "(Size "
                    << atom->size() << ", PosPA=" << atom->positionInParentNode()
                    << ", PosPV=" << atom->positionInParserView() << ")";
    for (const auto& [position, child] : atom->children())
        dumpNode(child, depth + 1);
}

// ---- Media data detached from the header ----

uint64_t QTParserNew::searchEnd(uint64_t from, uint64_t range) const
{
    // The sum is held at the largest value instead of wrapping, which would end the search before
    // it began. The smallest of window, range and caller's bound then applies.
    const uint64_t end = from > ~uint64_t(0) - range ? ~uint64_t(0) : from + range;
    return std::min({ size(), end, FMaxFileSize });
}

// Expands the video sample tables first, since the sample offsets are what tells this header's
// media data from that of other files. Unusable tables therefore end the recovery before a search
// starts.
bool QTParserNew::recoverDetachedMdatBack(AtomTree& tree)
{
    if (FVerbose)
        LOG_DEBUG(this) << "Collecting sample offsets";
    SampleLocations samples;
    if (!collectVideoSampleLocations(tree, samples)) {
        if (FVerbose)
            LOG_WARNING(this) << "Unable to parse sample locations. Failing file";
        return false;
    }
    const AtomPointer headerEnd = tree.FTopLevelAtoms.back().second;
    const uint64_t end = headerEnd->positionInParserView() + headerEnd->size();
    // With deferral the search is left to the caller. Everything needed to judge a candidate moves
    // into FOrphan; end is computed before, as the tree is empty of use afterwards.
    if (FDeferMdatSearch) {
        if (FVerbose)
            LOG_DEBUG(this) << "Header waits for its mdat";
        auto orphan = std::make_unique<Orphan>();
        orphan->FHeaderEnd = end;
        orphan->FSearchEnd = searchEnd(end, DetachedMdatSearchRange);
        orphan->FSamples = std::move(samples);
        orphan->FTree = std::move(tree);
        FOrphan = std::move(orphan);
        return false;
    }
    if (FVerbose)
        LOG_DEBUG(this) << "Scanning for mdat";
    uint64_t position = 0;
    // end serves twice: the search starts there, and it is where the media data stood in the
    // undivided file, which the sample offsets are measured against.
    if (!scanForMdat(end, searchEnd(end, DetachedMdatSearchRange), end, samples, position)) {
        if (FVerbose)
            LOG_WARNING(this) << "Suitable mdat not found, failing file";
        return false;
    }
    if (FVerbose)
        LOG_DEBUG(this) << "Mdat found at " << Log::fieldName("AbsolutePos") << absolutePosition(position);
    if (!attachDetachedMdat(tree, position)) {
        if (FVerbose)
            LOG_WARNING(this) << "Suitable mdat not found, failing file";
        return false;
    }
    return true;
}

// Adds the atoms at position to the tree and gives it a layout of two extents. A header at 0 to
// 5000 with an 'mdat' of 3000 bytes at 9000 gives 0 to 5000 and 9000 to 12000. On false no atom
// was added and the layout is as before.
bool QTParserNew::attachDetachedMdat(AtomTree& tree, uint64_t position)
{
    // The pointers are copied, not referenced, because appending to the list can move its entries.
    const AtomPointer first = tree.FTopLevelAtoms.front().second;
    const AtomPointer headerEnd = tree.FTopLevelAtoms.back().second;
    const uint64_t end = headerEnd->positionInParserView() + headerEnd->size();
    Utils::ExtentSet layout;
    layout.append(first->positionInParserView(), end);
    const size_t headerAtoms = tree.FTopLevelAtoms.size();
    appendDetachedMdat(tree, position);
    // A candidate whose own header is not valid (its size runs past the window) added nothing:
    // a header alone is not the file.
    if (tree.FTopLevelAtoms.size() == headerAtoms)
        return false;
    const AtomPointer& last = tree.FTopLevelAtoms.back().second;
    layout.append(position, last->positionInParserView() + last->size());
    tree.FLayout = std::move(layout);
    return true;
}

// The range is for the four type characters, which stand 4 bytes behind an atom's start; hence the
// begin at header end + 4. offerDetachedMdat takes the atom's start, so a hit has to be lowered by
// 4. False when no header waits or the range is empty.
bool QTParserNew::orphanHeader(uint64_t& typeBegin, uint64_t& typeEnd) const
{
    if (!FOrphan)
        return false;
    typeBegin = FOrphan->FHeaderEnd + 4;
    typeEnd = FOrphan->FSearchEnd;
    return typeBegin < typeEnd;
}

// Completes a waiting header outside of parse: on true the tree and file type are set as by a
// successful walk, although parse itself had returned psFailed. On false the header remains and
// further positions can be offered.
bool QTParserNew::offerDetachedMdat(uint64_t position)
{
    if (!FOrphan || position < FOrphan->FHeaderEnd || position >= FOrphan->FSearchEnd)
        return false;
    // This call does not run under parse, so it has to catch the errors of reading and allocating
    // itself.
    try {
        if (!isMdatForSamples(position, FOrphan->FHeaderEnd, FOrphan->FSamples))
            return false;
        if (FVerbose)
            LOG_DEBUG(this) << "Mdat found at " << Log::fieldName("AbsolutePos") << absolutePosition(position);
        // A copy: the waiting header keeps its own lists when the candidate adds no atom.
        AtomTree tree = FOrphan->FTree;
        if (!attachDetachedMdat(tree, position))
            return false;
        // The header is released after the summary has been read; if that throws, FOrphan is still
        // there for the next candidate.
        completeTree(tree);
        FOrphan.reset();
        return true;
    } catch (...) {
        // Unreadable or damaged data at the candidate: the header goes on waiting.
        return false;
    }
}

// The window starts with the media data, and the header is looked for behind it. On success tree
// is replaced by the header's tree with the data atoms appended, as if the header came first.
bool QTParserNew::recoverDetachedMdatFront(AtomTree& tree)
{
    if (FVerbose)
        LOG_DEBUG(this) << "Scanning for ftyp";
    const AtomPointer& dataEnd = tree.FTopLevelAtoms.back().second;
    const uint64_t end = dataEnd->positionInParserView() + dataEnd->size();
    AtomPointer mdat;
    // Runs from the back, so with several 'mdat' atoms the last one is taken. Without one, for
    // example with 'wide' alone, mdat stays null.
    for (auto it = tree.FTopLevelAtoms.rbegin(); it != tree.FTopLevelAtoms.rend() && !mdat; ++it) {
        if (it->second->type() == TypeMdat)
            mdat = it->second;
    }

    AtomTree header;
    if (!scanForFtyp(end, searchEnd(end, DetachedHeaderSearchRange), mdat, header)) {
        LOG_WARNING(this) << "Suitable ftyp not found, failing file";
        return false;
    }
    const AtomPointer& headerFirst = header.FTopLevelAtoms.front().second;
    const AtomPointer& headerLast = header.FTopLevelAtoms.back().second;
    if (FVerbose)
        LOG_DEBUG(this) << "Ftyp found at " << Log::fieldName("AbsolutePos")
                        << absolutePosition(headerFirst->positionInParserView());

    Utils::ExtentSet layout;
    // The extents follow the joined file, not the window. With data at 0 to 8000 and a header at
    // 10000 to 12000, the layout is 10000 to 12000, then 0 to 8000.
    layout.append(
        headerFirst->positionInParserView(), headerLast->positionInParserView() + headerLast->size());
    const AtomPointer& dataFirst = tree.FTopLevelAtoms.front().second;
    layout.append(dataFirst->positionInParserView(), end);

    uint64_t logical = headerLast->positionInLogicalFile() + headerLast->size();
    for (const auto& [position, atom] : tree.FTopLevelAtoms) {
        // New records are needed because the logical position changes while the window position
        // stays: behind a header of 2000 bytes, the atom at window offset 0 gets logical position
        // 2000.
        auto moved = std::make_shared<QuickTimeAtomInfo>(
            atom->type(), logical, atom->size(), atom->positionInParserView());
        header.FAtomsByType.emplace(moved->type(), moved);
        header.FTopLevelAtoms.emplace_back(logical, moved);
        logical += atom->size();
    }
    header.FLayout = std::move(layout);
    // Has to come last: the references to the data atoms and the loop above still use the old
    // tree.
    tree = std::move(header);
    return true;
}

// Finds the first track that has a video media header and a sample table, and passes that table's
// atoms on. Later video tracks are not consulted, even if the tables of the first prove unusable.
bool QTParserNew::collectVideoSampleLocations(const AtomTree& tree, SampleLocations& out)
{
    AtomPointer moov;
    for (const auto& [position, atom] : tree.FTopLevelAtoms) {
        if (atom->type() == TypeMoov) {
            moov = atom;
            break;
        }
    }
    if (!moov)
        return false;

    AtomPointer stbl;
    for (const auto& [position, trak] : moov->children()) {
        if (trak->type() != TypeTrak)
            continue;
        const AtomPointer mdia = trak->uniqueChild(TypeMdia);
        const AtomPointer minf = mdia ? mdia->uniqueChild(TypeMinf) : nullptr;
        // 'vmhd' is what marks a video track here; tracks without it are skipped and the next is
        // tried.
        if (!minf || !minf->uniqueChild(TypeVmhd))
            continue;
        stbl = minf->uniqueChild(TypeStbl);
        if (stbl)
            break;
    }
    if (!stbl)
        return false;

    const AtomPointer stsz = stbl->uniqueChild(TypeStsz);
    if (!stsz) {
        LOG_DEBUG(this) << "No stsz";
        return false;
    }
    const AtomPointer stsc = stbl->uniqueChild(TypeStsc);
    if (!stsc) {
        LOG_DEBUG(this) << "No stsc";
        return false;
    }
    // Where both tables exist, the one with 64-bit offsets is used.
    if (const AtomPointer co64 = stbl->uniqueChild(TypeCo64))
        return extractSampleLocations(stsz, stsc, co64, out);
    if (const AtomPointer stco = stbl->uniqueChild(TypeStco))
        return extractSampleLocations(stsz, stsc, stco, out);
    LOG_DEBUG(this) << "No co64 or stco";
    return false;
}

// Turns three tables into one offset per sample: 'stsc' tells how many samples each chunk holds,
// the chunk table where the chunk starts, and 'stsz' how long the samples are. False means that
// the tables do not agree with each other or with their atoms' sizes.
bool QTParserNew::extractSampleLocations(
    const AtomPointer& stsz, const AtomPointer& stsc, const AtomPointer& chunkOffsets, SampleLocations& out)
{
    out = SampleLocations();
    const uint64_t stszBase = stsz->positionInParserView();
    const uint8_t* stszHead = requireData(stszBase, 20);
    const uint32_t sampleSize = Utils::readBigEndian32(stszHead + 12);
    const uint64_t sampleCount = Utils::readBigEndian32(stszHead + 16);
    // Beyond the limit the list stays empty and the result is still true. isMdatForSamples then
    // has no sample to test and accepts the first candidate it is given.
    if (sampleCount > MaxSampleCount) {
        LOG_WARNING(this) << "Too many samples: " << sampleCount;
        return true;
    }

    const uint64_t chunkBase = chunkOffsets->positionInParserView();
    const uint64_t chunkCount = Utils::readBigEndian32(requireData(chunkBase, 16) + 12);
    const uint32_t offsetWidth = chunkOffsets->type() == TypeCo64 ? 8 : 4;
    const uint64_t stscBase = stsc->positionInParserView();
    const uint64_t entryCount = Utils::readBigEndian32(requireData(stscBase, 16) + 12);

    // Every table must lie inside its atom before it is expanded: its counts then stand for
    // bytes that are there, which bounds both the walk and what it allocates.
    if ((sampleSize == 0 && 20 + 4 * sampleCount > stsz->size())
        || 16 + offsetWidth * chunkCount > chunkOffsets->size() || 16 + 12 * entryCount > stsc->size()) {
        LOG_WARNING(this) << "Sample table larger than its atom: " << Log::fieldName("SampleCount")
                          << sampleCount << Log::fieldName("ChunkCount") << chunkCount
                          << Log::fieldName("STSCEntryCount") << entryCount;
        return false;
    }
    const auto sizeOf = [&](uint64_t sample) {
        return sampleSize != 0 ? sampleSize : requireUInt32BE(stszBase + 20 + 4 * sample);
    };
    const auto chunkOffset = [&](uint64_t chunk) {
        return offsetWidth == 8 ? requireUInt64BE(chunkBase + 16 + 8 * chunk)
                                : uint64_t(requireUInt32BE(chunkBase + 16 + 4 * chunk));
    };

    uint64_t sampleIndex = 0;
    uint64_t chunkIndex = 0;
    uint64_t entryIndex = 0;
    uint64_t beginChunkInRun = 0;
    uint64_t endChunkInRun = 0;
    const auto invalidState = [&] {
        LOG_ERROR(this) << "Invalid state: " << Log::fieldName("ChunkIndex") << chunkIndex
                        << Log::fieldName("ChunkCount") << chunkCount << Log::fieldName("STSCEntryIndex")
                        << entryIndex << Log::fieldName("STSCEntryCount") << entryCount
                        << Log::fieldName("BeginChunkInRun") << beginChunkInRun
                        << Log::fieldName("EndChunkInRun") << endChunkInRun << Log::fieldName("SampleIndex")
                        << sampleIndex << Log::fieldName("SampleCount") << sampleCount;
        return false;
    };

    // Space is reserved only with a size table, whose length was checked against its atom. With
    // one fixed size for all samples the count has no bytes behind it, so the list grows as chunks
    // are walked.
    if (sampleSize == 0)
        out.FOffsets.reserve(sampleCount);
    // One entry covers the chunks up to the next entry's first chunk. Entries (1, 3) and (3, 2)
    // with 3 chunks give chunks 0 and 1 three samples each and chunk 2 two, 8 in total.
    for (; entryIndex < entryCount; ++entryIndex) {
        const uint8_t* entry = requireData(stscBase + 16 + 12 * entryIndex, 8);
        // 64-bit, so that a first chunk of 0 becomes a run start that no chunk index equals.
        beginChunkInRun = uint64_t(Utils::readBigEndian32(entry)) - 1;
        const uint64_t samplesPerChunk = Utils::readBigEndian32(entry + 4);
        endChunkInRun = entryIndex + 1 < entryCount
            ? uint64_t(requireUInt32BE(stscBase + 16 + 12 * (entryIndex + 1))) - 1
            : chunkCount;
        // Runs must join without gap or overlap, which also forces the first one to start at chunk
        // 1.
        if (beginChunkInRun != chunkIndex)
            return invalidState();
        while (chunkIndex < endChunkInRun) {
            // A run past the chunk-offset table names chunks that have no offset.
            if (sampleIndex >= sampleCount || chunkIndex >= chunkCount)
                return invalidState();
            uint64_t offset = chunkOffset(chunkIndex);
            uint64_t endSamplesInChunk = sampleIndex + samplesPerChunk;
            // The last chunk may hold fewer samples than its run says: with 10 samples at 4 a
            // chunk, the third would end at 12 and is cut to 10.
            if (endSamplesInChunk > sampleCount) {
                LOG_WARNING(this) << "Clamping EndSamplesInChunk: " << Log::fieldName("EndSamplesInChunk")
                                  << endSamplesInChunk << Log::fieldName("SampleIndex") << sampleIndex
                                  << Log::fieldName("SampleCount") << sampleCount
                                  << Log::fieldName("ChunkIndex") << chunkIndex;
                endSamplesInChunk = sampleCount;
            }
            for (; sampleIndex < endSamplesInChunk; ++sampleIndex) {
                // Samples lie back to back inside a chunk: from 1000, sizes 200 and 300 give the
                // offsets 1000 and 1200.
                out.FOffsets.push_back(offset);
                offset += sizeOf(sampleIndex);
            }
            ++chunkIndex;
        }
        // Samples and chunks must run out together; chunks left over mean that the tables
        // contradict each other.
        if (sampleIndex == sampleCount) {
            if (chunkIndex != chunkCount)
                return invalidState();
            out.FDataEnd = out.FOffsets.back() + sizeOf(sampleCount - 1);
            return true;
        }
    }
    return false;
}

// Accepts the start of a JPEG picture, or 8 bytes whose first four, read as a big-endian number,
// are at most 0x000FFFFF (1048575). Eight zero bytes pass for the first sample alone, since blank
// data would otherwise match throughout.
bool QTParserNew::isPlausibleSampleStart(const uint8_t* bytes, bool notFirstSample)
{
    if (bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF && bytes[3] == 0xDB)
        return true;
    if (bytes[0] != 0 || bytes[1] > 15)
        return false;
    if (notFirstSample && std::all_of(bytes, bytes + 8, [](uint8_t b) { return b == 0; }))
        return false;
    return true;
}

// Carries the samples over to the candidate by their distance from dataStart: with dataStart 5000
// and a candidate at 9000, the sample of offset 5016 is looked for at 9016.
bool QTParserNew::isMdatForSamples(uint64_t candidate, uint64_t dataStart, const SampleLocations& samples)
{
    if (FVerbose)
        LOG_DEBUG(this) << "Checking possible mdat at at " << Log::fieldName("AbsolutePos")
                        << absolutePosition(candidate);
    const size_t count = samples.FOffsets.size();
    size_t index = 0;
    for (; index < count; ++index) {
        const uint64_t offset = samples.FOffsets[index];
        // A sample before dataStart does not lie in the detached part. It is passed over, yet
        // counts as matched because index moves on.
        if (offset < dataStart)
            continue;
        const uint64_t distance = offset - dataStart;
        if (distance > ~uint64_t(0) - candidate)
            break;
        const uint8_t* bytes = data(candidate + distance, 8);
        if (!bytes || !isPlausibleSampleStart(bytes, index != 0))
            break;
    }
    // index is the first sample that failed, so the leading nine tenths must hold: of 100 samples,
    // a first failure at 90 is accepted and one at 89 is not. Later damage thus does not rule out
    // a candidate.
    const bool matches = double(index) >= 0.9 * double(count);
    if (FVerbose) {
        if (matches) {
            LOG_DEBUG(this) << "Mdat at " << Log::fieldName("AbsolutePos") << absolutePosition(candidate)
                            << " matches samples";
        } else {
            LOG_DEBUG(this) << "Possible mdat at at " << Log::fieldName("AbsolutePos")
                            << absolutePosition(candidate) << " doesn't match. "
                            << Log::fieldName("CurrentSampleIndex") << index << Log::fieldName("SampleCount")
                            << count;
        }
    }
    return matches;
}

bool QTParserNew::scanForMdat(
    uint64_t from, uint64_t to, uint64_t dataStart, const SampleLocations& samples, uint64_t& out)
{
    if (FVerbose)
        LOG_DEBUG(this) << "Starting scan for mdat at " << Log::fieldName("AbsolutePos")
                        << absolutePosition(from);
    for (uint64_t position = from; position < to;) {
        const uint64_t hit = find("mdat", 4, position, to);
        // A hit before position would send the loop back over ground already searched, so it ends
        // the scan as well.
        if (hit == NotFound || hit < position)
            return false;
        // The text found is the type, 4 bytes behind the atom's start; the comparison keeps the
        // subtraction from wrapping.
        if (hit >= 4 && isMdatForSamples(hit - 4, dataStart, samples)) {
            out = hit - 4;
            return true;
        }
        position = hit + 4;
    }
    return false;
}

// Builds the candidate's atoms into out and tests its sample offsets against the media data at the
// window's start. Whatever out held before is lost, and after a refusal it may hold the refused
// candidate's atoms.
bool QTParserNew::isFtypForMdatNode(uint64_t candidate, const AtomPointer& mdat, AtomTree& out)
{
    if (FVerbose)
        LOG_DEBUG(this) << "Checking possible ftyp at at " << Log::fieldName("AbsolutePos")
                        << absolutePosition(candidate);
    out.clear();
    // With the media data in the map the walk refuses another 'mdat' (of another file) unless a
    // fragment precedes it.
    if (mdat)
        out.FAtomsByType.emplace(TypeMdat, mdat);
    const int built = buildAtomTree(candidate, out);
    if (mdat) {
        const auto [first, last] = out.FAtomsByType.equal_range(TypeMdat);
        const auto entry = std::find_if(first, last, [&](const auto& item) { return item.second == mdat; });
        if (entry != last)
            out.FAtomsByType.erase(entry);
    }
    if (built != 0)
        return false;
    SampleLocations samples;
    if (!collectVideoSampleLocations(out, samples))
        return false;
    const AtomPointer& last = out.FTopLevelAtoms.back().second;
    // The media data is expected at window offset 0, and in the joined file right behind the
    // header: with a header of 2000 bytes, the sample of offset 2016 is looked for at 16.
    return isMdatForSamples(0, last->positionInLogicalFile() + last->size(), samples);
}

bool QTParserNew::scanForFtyp(uint64_t from, uint64_t to, const AtomPointer& mdat, AtomTree& out)
{
    if (FVerbose)
        LOG_DEBUG(this) << "Starting scan for ftyp at " << Log::fieldName("AbsolutePos")
                        << absolutePosition(from);
    for (uint64_t position = from; position < to;) {
        const uint64_t hit = find("ftyp", 4, position, to);
        if (hit == NotFound || hit < position)
            return false;
        // The first header whose samples fit ends the scan with its tree in out; a header of
        // another file is refused and the scan goes on behind its type.
        if (hit >= 4 && isFtypForMdatNode(hit - 4, mdat, out))
            return true;
        position = hit + 4;
    }
    out.clear();
    return false;
}

// Continues the top-level walk at position and takes the atoms that follow the 'mdat' too, until
// one is invalid or canAppendTopLevelAtom refuses it, as it does for the 'ftyp' of a next file.
// The tree must already hold an atom.
void QTParserNew::appendDetachedMdat(AtomTree& tree, uint64_t position)
{
    if (FVerbose)
        LOG_DEBUG(this) << "Append detached mdat at " << Log::fieldName("AbsolutePos")
                        << absolutePosition(position);
    const AtomPointer& last = tree.FTopLevelAtoms.back().second;
    // Logical positions go on where the header ended, skipping the gap: behind a header of 5000
    // bytes, an 'mdat' at window offset 9000 gets 5000. last is not used after this, as appending
    // may move the list's entries.
    uint64_t logical = last->positionInLogicalFile() + last->size();
    AtomPointer atom = createAtomInfo(logical, position);
    while (atom && canAppendTopLevelAtom(atom, tree)) {
        tree.FAtomsByType.emplace(atom->type(), atom);
        tree.FTopLevelAtoms.emplace_back(atom->positionInParserView(), atom);
        buildChildTree(atom, 0);
        position += atom->size();
        logical += atom->size();
        atom = createAtomInfo(logical, position);
    }
}
