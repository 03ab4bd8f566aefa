// FileInf::TiffParser: the TIFF structure reader.
#include "fileinf/src/TiffParser.h"

#include "fileinf/src/TiffIFD.h"
#include "fileinf/src/TiffTag.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/DataAccessError.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <deque>
#include <new>
#include <string>

using namespace FileInf;

namespace {

constexpr uint32_t MaxTagCount = 2048; // a directory holds fewer entries
constexpr uint32_t MaxElementCount = 0x7FFFFFF;
constexpr uint64_t MaxPointerBytes = 1028; // 257 offsets and more are not followed
constexpr uint64_t MaxPosition = UINT32_MAX; // TIFF positions are 32-bit

// Lowercase digits without a prefix, so the messages put "0x" in front themselves. 24 bytes hold
// the 16 digits of the largest value and the terminating zero.
std::string hexText(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%" PRIx64, value);
    return text;
}

// The test readIFD counts by. looksLikeIFD applies the same limits to the raw bytes, so a change
// here belongs there too.
bool isBadEntry(uint16_t type, uint32_t count)
{
    return type > tftIFD || count == 0 || count > MaxElementCount;
}

// Reads the elements of an offsets or counts array in pieces, so that long arrays cost few
// view calls; an element that cannot be read is 0.
class ElementReader {
public:
    ElementReader(TiffParser& reader, const TiffTag& tag)
        : FReader(reader)
        , FTag(tag)
        , FSize(TiffTag::elementSize(tag.FDataType))
    {
    }

    uint64_t element(uint32_t index)
    {
        const uint64_t offset = uint64_t(index) * FSize;
        // The buffer holds one window of the array, and reading in index order refills it only
        // when the window is used up. With 4-byte elements, index 1024 lies at offset 4096, just
        // behind the first piece, and loads the next one.
        if (offset < FBufferBegin || offset + FSize > FBufferBegin + FBuffer.size())
            fill(offset);
        // The second check catches a fill that got nothing, which leaves the buffer empty; the
        // element then reads as 0.
        if (offset < FBufferBegin || offset + FSize > FBufferBegin + FBuffer.size())
            return 0;
        const uint8_t* bytes = FBuffer.data() + (offset - FBufferBegin);
        switch (FSize) {
        case 1:
            return bytes[0];
        case 2:
            return FTag.readU16(bytes);
        case 4:
            return FTag.readU32(bytes);
        default:
            return FTag.readU64(bytes);
        }
    }

private:
    void fill(uint64_t offset)
    {
        FBuffer.clear();
        FBufferBegin = offset;
        constexpr uint64_t Piece = 4096;
        // The length is cut to whole elements so that none straddles two pieces: 10 remaining
        // bytes of 4-byte elements load 8. The subtraction needs an offset inside the tag's data,
        // hence an index below FCount.
        const uint64_t length = std::min<uint64_t>(Piece, FTag.dataSize() - offset) / FSize * FSize;
        try {
            if (const uint8_t* bytes = FTag.data(FReader, offset, uint32_t(length))) {
                FBuffer.assign(bytes, bytes + length);
                return;
            }
            // A whole piece may reach past the readable data while the wanted element does not, so
            // that element is tried alone.
            if (const uint8_t* bytes = FTag.data(FReader, offset, FSize))
                FBuffer.assign(bytes, bytes + FSize);
        } catch (const Utils::DataAccessError&) {
        }
    }

    TiffParser& FReader;
    const TiffTag& FTag;
    uint32_t FSize;
    std::vector<uint8_t> FBuffer;
    uint64_t FBufferBegin = 0;
};

// Counts one directory level for the time of a call.
class DepthGuard {
public:
    // The destructor takes the level back on every way out, exceptions included, so a throw from
    // deep inside leaves the count correct.
    explicit DepthGuard(uint32_t& depth)
        : FDepth(depth)
    {
        ++FDepth;
    }
    ~DepthGuard() { --FDepth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    uint32_t& FDepth;
};

} // namespace

// For a top-level reader both starts are equal. nestedReader overwrites FAbsoluteStart, because
// there the start counts within the enclosing reader.
TiffParser::TiffParser(Utils::DataView& view, uint64_t start)
    : FView(view)
    , FStartOfFileOffset(start)
    , FAbsoluteStart(start)
{
}

TiffParser::~TiffParser() { clear(); }

void TiffParser::clear()
{
    // FLastLinkOffset is not reset here but in readFile; the start and the nesting fields stay, as
    // they belong to the reader and not to one parse.
    FFile.reset();
    FByteOrder = boUnknown;
    FSeenIFDs.clear();
}

// The view ------------------------------------------------------------------------------------

uint64_t TiffParser::absolutePosition(uint64_t offset) const
{
    return FView.absolutePosition(FStartOfFileOffset + offset);
}

void TiffParser::hint(uint64_t offset) { FView.hint(FStartOfFileOffset + offset); }

uint32_t TiffParser::blockSize() const { return FView.blockSize(); }

uint64_t TiffParser::blockCount() const
{
    // Only blocks wholly before the start are left out: with a start of 1000 and blocks of 512
    // bytes, one of 10 blocks is skipped and 9 remain, the first of them shared with the data
    // before the start.
    const uint64_t skipped = FStartOfFileOffset / FView.blockSize();
    const uint64_t count = FView.blockCount();
    return count > skipped ? count - skipped : 0;
}

uint32_t TiffParser::maxSpan() const { return FView.maxSpan(); }

uint64_t TiffParser::spanStart(uint64_t offset) const
{
    return FView.spanStart(FStartOfFileOffset + offset) - FStartOfFileOffset;
}

const uint8_t* TiffParser::data(uint64_t offset, uint32_t length)
{
    // Offsets come from the file's own values. Without this check the sum could wrap around and
    // address unrelated bytes near the beginning of the view.
    if (offset > UINT64_MAX - FStartOfFileOffset)
        return nullptr;
    return FView.data(FStartOfFileOffset + offset, length);
}

void TiffParser::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FByteOrder", FByteOrder);
    dumper.member("FStartOfFileOffset", FStartOfFileOffset);
}

// Reading --------------------------------------------------------------------------------------

EParseStatus TiffParser::parse()
{
    clear();
    try {
        // readHeader fills these three only when it knows the signature, and readFile then builds
        // the tree from them. Exceptions from any depth of the reading end up in the handlers
        // below and count as a failed parse.
        ETiffSignature signature = tsNone;
        EByteOrder byteOrder = boUnknown;
        uint32_t firstIFDOffset = 0;
        if (readHeader(signature, byteOrder, firstIFDOffset)) {
            const EParseStatus status = readFile(signature, byteOrder, firstIFDOffset);
            if (status != psFailed)
                return status;
        }
    } catch (const Utils::DataAccessError&) {
    } catch (const std::bad_alloc&) {
    } catch (...) {
    }
    // A failed parse leaves no half-built tree behind: FFile is null, which the end computations
    // test for and answer with 0.
    clear();
    return psFailed;
}

bool TiffParser::readHeader(ETiffSignature& signature, EByteOrder& byteOrder, uint32_t& firstIFDOffset)
{
    const uint8_t* header = data(0, 8);
    if (!header)
        return false;
    struct Signature {
        const char* bytes;
        ETiffSignature signature;
        EByteOrder byteOrder;
    };
    static const Signature Signatures[] = {
        { "II\x2A\x00", tsTiffLSB, boLSB },
        { "MM\x00\x2A", tsTiffMSB, boMSB },
        { "IIRO", tsOlympusLSB, boLSB },
        { "IIRS", tsOlympusLSB, boLSB },
        { "MMOR", tsOlympusMSB, boMSB },
        { "IIU\x00", tsPanasonicLSB, boLSB },
    };
    for (const Signature& candidate : Signatures) {
        // Exactly four bytes are compared, since some signatures contain a zero byte that would
        // end a string comparison early. The header 4D 4D 00 2A 00 00 00 08 matches the second row
        // and gives boMSB and a first directory at 8.
        if (std::memcmp(header, candidate.bytes, 4) == 0) {
            signature = candidate.signature;
            byteOrder = candidate.byteOrder;
            firstIFDOffset = byteOrder == boMSB ? Utils::readBigEndian32(header + 4)
                                                : Utils::readLittleEndian32(header + 4);
            return true;
        }
    }
    return false;
}

EParseStatus TiffParser::readFile(ETiffSignature signature, EByteOrder byteOrder, uint32_t firstIFDOffset)
{
    // Cleared here as well as in parse(), because the maker note code calls readFile directly,
    // without a header.
    clear();
    FByteOrder = byteOrder;
    FLastLinkOffset = 0;
    // The root must be in place before the first chain is read: the directories hang on it, and
    // the end computations in the loop below start from it.
    FFile = std::make_unique<TiffFile>(signature, byteOrder, nullptr);

    EParseStatus result = parseIFDLinkedList(firstIFDOffset, *FFile, byteOrder, true, false);
    // Only the first chain decides about failure. A later chain that fails just ends the search,
    // and what was read before stays valid.
    if (result == psFailed)
        return psFailed;

    // Further directory chains may follow the data of the ones read (files written by tools
    // that append pictures).
    for (;;) {
        // Computed anew in each round, since a chain just read moves the end further. The loop
        // ends because each directory it enters is put in FSeenIFDs, and an end that is already in
        // there stops it.
        const uint64_t end = std::max(dataEnd(), structureEnd());
        if (end > MaxPosition || FSeenIFDs.count(end) != 0 || !looksLikeIFD(end, byteOrder))
            break;
        const EParseStatus further = parseIFDLinkedList(end, *FFile, byteOrder, true, true);
        if (further == psFailed)
            break;
        if (further == psPartial)
            result = psPartial;
    }
    return result;
}

EParseStatus TiffParser::readIFD(TiffIFD& ifd)
{
    const uint64_t offset = ifd.FOffset;
    const uint8_t* countBytes = requireData(offset, 2);
    const uint32_t count = ifd.readU16(countBytes);
    // Zero entries and 2048 or more are refused before any entry is read, which bounds the loop
    // and the memory a random count could cost.
    if (count == 0 || count >= MaxTagCount) {
        LOG_INFO(this) << "IFD at 0x" << hexText(offset) << " tag count " << count << " failed sanity check";
        return psFailed;
    }
    uint32_t bad = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = requireData(offset + 2 + 12 * uint64_t(i), 12);
        auto tag = std::make_unique<TiffTag>(ifd.FByteOrder, &ifd, entry);
        if (isBadEntry(tag->FDataType, tag->FCount))
            ++bad;
        // Bad entries are kept as well: byteSize() counts FTags, and the position of the link to
        // the next directory is derived from it. Dropping one would shift the link by 12 bytes.
        ifd.FTags.push_back(std::move(tag));
    }
    if (bad == 0)
        return psComplete;
    // With 10 entries, 3 bad ones make the directory partial, while 10 bad ones mean that this is
    // no directory at all.
    return bad < count ? psPartial : psFailed;
}

// Stricter than readIFD: a single bad entry is enough to refuse. It is meant for positions that
// are only guesses or links, and it builds no nodes and does not touch FSeenIFDs.
bool TiffParser::looksLikeIFD(uint64_t offset, EByteOrder byteOrder)
{
    if (byteOrder != boLSB && byteOrder != boMSB)
        return false;
    const uint8_t* countBytes = data(offset, 2);
    if (!countBytes)
        return false;
    const uint32_t count
        = byteOrder == boMSB ? Utils::readBigEndian16(countBytes) : Utils::readLittleEndian16(countBytes);
    // Zero has to be refused before the next read, which works with count - 1.
    if (count == 0 || count >= MaxTagCount) {
        LOG_DEBUG(this) << "Doesn't look like an IFD: TagCount " << count;
        return false;
    }
    // Entries that run past the data fail without a message, as a whole.
    if (!data(offset + 2 + 12 * uint64_t(count - 1), 12))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = data(offset + 2 + 12 * uint64_t(i), 12);
        if (!entry)
            return false;
        const uint16_t type
            = byteOrder == boMSB ? Utils::readBigEndian16(entry + 2) : Utils::readLittleEndian16(entry + 2);
        const uint32_t elements
            = byteOrder == boMSB ? Utils::readBigEndian32(entry + 4) : Utils::readLittleEndian32(entry + 4);
        if (type > tftIFD) {
            LOG_DEBUG(this) << "Doesn't look like an IFD: Entry " << i << " data type: " << type;
            return false;
        }
        if (elements == 0 || elements > MaxElementCount) {
            LOG_DEBUG(this) << "Doesn't look like an IFD: Entry " << i << " element count: " << elements;
            return false;
        }
    }
    return true;
}

EParseStatus TiffParser::parseIFDLinkedList(
    uint64_t offset, TiffNode& parent, EByteOrder byteOrder, bool followLinks, bool checkFirst)
{
    // A directory already visited counts as complete and is not added again, so pointers that lead
    // back in a circle come to an end.
    if (FSeenIFDs.count(offset) != 0)
        return psComplete;
    // Must come before the conversion to 32 bits below, which would otherwise cut a large offset
    // down to a wrong position.
    if (offset > MaxPosition)
        return psFailed;
    // Directories recurse through their tags: this method calls parseIFDTags, which reaches
    // parseIFDPointerTag, which calls this method again. The limit bounds the use of the stack.
    if (FIFDDepth >= MaxIFDDepth) {
        LOG_INFO(this) << "IFD at 0x" << hexText(offset) << " nested deeper than " << MaxIFDDepth
                       << " levels - not followed";
        return psFailed;
    }
    const DepthGuard depth(FIFDDepth);
    if (checkFirst && !looksLikeIFD(offset, byteOrder))
        return psFailed;

    // Marked before the tags are followed, so that a pointer from within this directory back to
    // itself is recognised.
    FSeenIFDs.insert(offset);
    auto first = std::make_unique<TiffIFD>(byteOrder, &parent, uint32_t(offset));
    EParseStatus result = readIFD(*first);
    if (result == psFailed)
        return psFailed;
    // The link stands right behind the entries: a directory at 8 with 10 entries has a byteSize()
    // of 122, so its link is at 130.
    uint64_t link = offset + first->byteSize();
    parent.FIFDs.push_back(std::move(first));
    if (!followLinks)
        return psComplete;

    while (link != 0) {
        const uint8_t* linkBytes = data(link, 4);
        // Data that ends before the link just ends the chain; the directories read so far and
        // their result stand.
        if (!linkBytes)
            break;
        const uint32_t next
            = byteOrder == boMSB ? Utils::readBigEndian32(linkBytes) : Utils::readLittleEndian32(linkBytes);
        if (next == 0) {
            // Keeps the furthest terminating link of any chain this reader follows, for fileEnd()
            // to decide whether its 4 bytes belong to the file.
            FLastLinkOffset = std::max(FLastLinkOffset, link);
            break;
        }
        const size_t fileIFDs = FFile ? FFile->FIFDs.size() : 0;
        const std::string fileIFD = hexText(fileIFDs - 1);
        if (FSeenIFDs.count(next) != 0) {
            LOG_INFO(this) << "Already seen IFD at 0x" << hexText(next) << " - something is cyclic";
            break;
        }
        // Marked before the check, so an offset that is refused here is not tried again, neither
        // by another pointer nor by the search for appended chains in readFile.
        FSeenIFDs.insert(next);
        // Linked directories are always checked, whatever checkFirst says; that flag concerns the
        // first one only.
        if (!looksLikeIFD(next, byteOrder)) {
            LOG_INFO(this) << "IFD at 0x" << hexText(next) << " after file IFD " << fileIFD
                           << " doesn't look like an IFD";
            break;
        }
        auto ifd = std::make_unique<TiffIFD>(byteOrder, &parent, next);
        const EParseStatus status = readIFD(*ifd);
        if (status == psFailed) {
            LOG_INFO(this) << "IFD at 0x" << hexText(next) << " after file IFD " << fileIFD
                           << " didn't parse - Stopping file IFD list now";
            break;
        }
        if (status == psPartial)
            result = psPartial;
        link = next + ifd->byteSize();
        parent.FIFDs.push_back(std::move(ifd));
    }

    // Every directory of the parent, also those of earlier chains with the same parent.
    for (size_t i = 0; i < parent.FIFDs.size(); ++i) {
        // Tags are followed only after the whole chain is read. The directories of the chain are
        // in FSeenIFDs by then, so a pointer tag that names one of them does not attach it a
        // second time below the tag.
        if (parseIFDTags(*parent.FIFDs[i]) != 0)
            result = psPartial;
    }
    return result;
}

uint32_t TiffParser::parseIFDTags(TiffIFD& ifd)
{
    // A flag and not a count: 1 as soon as one tag's structures were not completely read. The
    // remaining tags are still followed.
    uint32_t result = 0;
    for (size_t i = 0; i < ifd.FTags.size(); ++i) {
        if (parseTagStructures(*ifd.FTags[i]) != psComplete)
            result = 1;
    }
    return result;
}

EParseStatus TiffParser::parseTagStructures(TiffTag& tag)
{
    // The data type goes before the id, so an entry of type tftIFD is followed as a pointer even
    // when its id has a case of its own below.
    if (tag.FDataType == tftIFD)
        return parseIFDPointerTag(tag, false);
    switch (tag.FTagId) {
    case 46:
        return parseExifJPEGTag(tag);
    case 330:
    case 34665:
    case 34853:
    case 40965:
        return parseIFDPointerTag(tag, false);
    case 34954:
        return parseIFDPointerTag(tag, true);
    case 37500:
        return parseExifMakerNoteTagIFDs(tag);
    default:
        return psComplete;
    }
}

EParseStatus TiffParser::parseIFDPointerTag(TiffTag& tag, bool check)
{
    const uint64_t size = tag.dataSize();
    // The size is rounded down to whole offsets first: 1024 bytes are 256 offsets and are
    // followed, 1028 to 1031 bytes are 257 and are not.
    if (size / 4 * 4 >= MaxPointerBytes)
        return psFailed;
    const auto count = uint32_t(size / 4);
    if (count == 0)
        return psFailed;
    // All offsets are copied out before the first is followed, so the loop does not depend on the
    // bytes once further reads go through the view.
    std::vector<uint32_t> offsets;
    const uint8_t* bytes = tag.data(*this, 0, count * 4);
    if (!bytes)
        return psFailed;
    for (uint32_t i = 0; i < count; ++i)
        offsets.push_back(tag.readU32(bytes + 4 * i));

    EParseStatus result = psComplete;
    bool any = false;
    for (size_t i = 0; i < offsets.size(); ++i) {
        const uint32_t offset = offsets[i];
        // Offsets seen before are passed over and do not set any, so a tag whose offsets were all
        // visited earlier answers psFailed.
        if (FSeenIFDs.count(offset) != 0)
            continue;
        if (check && !looksLikeIFD(offset, FByteOrder)) {
            result = i == 0 ? psFailed : psPartial;
            break;
        }
        // The chain becomes the tag's own, with the tag as parent. If the first of three offsets
        // reads well, the second fails and the third reads well, the result is psPartial with both
        // good chains kept.
        const EParseStatus status = parseIFDLinkedList(offset, tag, FByteOrder, true, check);
        if (status == psComplete) {
            any = true;
        } else if (status == psPartial) {
            any = true;
            result = psPartial;
        } else {
            result = psPartial;
        }
    }
    return any ? result : psFailed;
}

std::unique_ptr<TiffParser> TiffParser::nestedReader(uint64_t start)
{
    const uint64_t absoluteStart = FAbsoluteStart + start;
    // Each reader reads through the one that encloses it, so every level makes each access longer;
    // the limit also stops structures that keep embedding further ones.
    if (FNesting + 1 > MaxNestedReaders) {
        LOG_INFO(this) << "Structure at 0x" << hexText(start) << " nested deeper than " << MaxNestedReaders
                       << " readers - not followed";
        return nullptr;
    }
    for (const TiffParser* reader = this; reader; reader = reader->FEnclosing) {
        // A structure starting where an enclosing one starts would read the same bytes again and
        // find itself anew. FSeenIFDs cannot notice this, since each reader has its own. A reader
        // at 100 and a start of 50 compare as 150.
        if (reader->FAbsoluteStart == absoluteStart) {
            LOG_INFO(this) << "Structure at 0x" << hexText(start)
                           << " starts where an enclosing one does - not followed";
            return nullptr;
        }
    }
    auto nested = std::make_unique<TiffParser>(*this, start);
    nested->FEnclosing = this;
    nested->FAbsoluteStart = absoluteStart;
    nested->FNesting = FNesting + 1;
    // The depth is carried over, so directories below an embedded file count on from here and the
    // limit holds across readers.
    nested->FIFDDepth = FIFDDepth;
    return nested;
}

void TiffParser::adoptRoot(TiffParser& nested, TiffTag& tag, uint64_t start)
{
    // Taken out before the clear, which would destroy the tree. The tag owns it from here on and
    // it outlives the nested reader.
    std::unique_ptr<TiffFile> root = std::move(nested.FFile);
    nested.clear();
    // The nested tree counts from its own start. Adding the start to the base makes
    // absoluteOffset() valid in this reader: a directory at 8 in a structure at 1012 is found at
    // 1020.
    root->FBaseOffset = uint32_t(root->FBaseOffset + start);
    root->FParent = &tag;
    tag.FFiles.push_back(std::move(root));
}

EParseStatus TiffParser::parseExifJPEGTag(TiffTag& tag)
{
    if (!tag.FOutOfLine || tag.dataSize() <= 17)
        return psComplete;
    uint8_t head[20];
    try {
        const uint8_t* bytes = tag.data(*this, 0, sizeof head);
        if (!bytes)
            return psFailed;
        std::memcpy(head, bytes, sizeof head);
    } catch (const Utils::DataAccessError&) {
        return psComplete;
    }
    // Looks for a JPEG start marker followed by an APP1 segment whose contents begin with "Exif";
    // other data is left as it is and does not count against the directory.
    if (head[0] != 0xFF || head[1] != 0xD8 || head[2] != 0xFF || head[3] != 0xE1
        || std::memcmp(head + 6, "Exif", 4) != 0)
        return psComplete;
    // The embedded TIFF header follows 2 bytes of start marker, 2 of APP1 marker, 2 of segment
    // length and 6 of Exif identifier, 12 in all.
    const uint64_t start = tag.absoluteValueOffset() + 12;
    const EParseStatus status = parseNested(tag, start);
    return status == psFailed ? psComplete : status;
}

EParseStatus TiffParser::parseNested(TiffTag& tag, uint64_t start)
{
    std::unique_ptr<TiffParser> nested = nestedReader(start);
    if (!nested)
        return psFailed;
    const EParseStatus status = nested->parse();
    // Only a parse that did not fail has a root to hand over; a failed one has cleared it.
    if (status != psFailed)
        adoptRoot(*nested, tag, start);
    return status;
}

EParseStatus TiffParser::parseEmbeddedTiffTag(TiffTag& tag)
{
    if (!tag.FOutOfLine)
        return psComplete;
    const uint64_t start = tag.absoluteValueOffset();
    const EParseStatus status = parseNested(tag, start);
    return status == psFailed ? psComplete : status;
}

// Tells the layouts apart by the first bytes of the note. An attempt that fails falls through to
// the next matching one, down to a plain directory at the start, and a note that fits none still
// counts as complete.
EParseStatus TiffParser::parseExifMakerNoteTagIFDs(TiffTag& tag)
{
    if (!tag.FOutOfLine)
        return psComplete;
    const uint64_t p = tag.absoluteValueOffset();
    uint8_t note[12];
    std::memcpy(note, requireData(p, sizeof note), sizeof note);
    const auto startsWith
        = [&note](const char* prefix) { return std::memcmp(note, prefix, std::strlen(prefix)) == 0; };
    const auto chainAt
        = [&](uint64_t offset) { return parseIFDLinkedList(offset, tag, FByteOrder, true, true); };

    // After 10 bytes there may be a complete TIFF structure with a byte order and offsets of its
    // own. Without one, a directory in the file's order and offsets is expected at 8.
    if (startsWith("Nikon")) {
        const uint8_t* order = requireData(p + 10, 2);
        if ((order[0] == 'I' && order[1] == 'I') || (order[0] == 'M' && order[1] == 'M')) {
            if (const EParseStatus status = parseNested(tag, p + 10); status != psFailed)
                return status;
        }
        if (const EParseStatus status = chainAt(p + 8); status != psFailed)
            return status;
    }
    if (startsWith("OLYMPUS")) {
        if (std::unique_ptr<TiffParser> nested = nestedReader(p)) {
            // This note has no TIFF header to recognise, so readFile is called directly with the
            // enclosing byte order and the directory position 12. The nested reader starts at the
            // note, so offsets inside count from there.
            const EParseStatus status = nested->readFile(tsOlympusMakerNote, FByteOrder, 12);
            if (status != psFailed) {
                adoptRoot(*nested, tag, p);
                return status;
            }
        }
    }
    struct ChainRow {
        const char* prefix;
        uint64_t skip;
    };
    static const ChainRow ChainRows[] = {
        { "OLYMP", 8 },
        { "EPSON", 8 },
        { "AOC", 6 },
        { "SONY DSC ", 12 },
    };
    // A note beginning with "OLYMPUS" whose nested read failed also matches the first row here and
    // gets a second attempt at 8.
    for (const ChainRow& row : ChainRows) {
        if (startsWith(row.prefix)) {
            if (const EParseStatus status = chainAt(p + row.skip); status != psFailed)
                return status;
        }
    }
    // Known layouts that are not followed. Returning here keeps them from the attempt at the
    // note's start and from the message below.
    for (const char* prefix : { "FUJIFILM", "MMMMRawC", "IIIICwaR", "MMMMRawT", "IIIITwaR" }) {
        if (startsWith(prefix))
            return psComplete;
    }
    if (startsWith("Panasoni")) {
        if (const EParseStatus status = chainAt(p + 12); status != psFailed)
            return status;
    }
    // Covers notes without a prefix. Text is turned down by the entry count: the letters "Ni" read
    // as 20073 or 26958, depending on the byte order, both above the limit.
    if (const EParseStatus status = chainAt(p); status != psFailed)
        return status;

    // The logged text stops at the first zero byte, or after 6 characters when there is none.
    const auto* zero = static_cast<const uint8_t*>(std::memchr(note, 0, 6));
    LOG_INFO(this) << "Unsupported MakerNote: "
                   << std::string(reinterpret_cast<const char*>(note), zero ? size_t(zero - note) : 6);
    return psComplete;
}

// Ends -----------------------------------------------------------------------------------------

uint64_t TiffParser::rangeEnd(uint16_t offsetsTagId, uint16_t countsTagId, bool sameType)
{
    if (!FFile)
        return 0;
    std::vector<TiffIFD*> ifds;
    FFile->collectIFDs(ifds);
    uint64_t end = 0;
    for (TiffIFD* ifd : ifds) {
        const TiffTag* offsets = ifd->findTag(offsetsTagId, false);
        const TiffTag* counts = ifd->findTag(countsTagId, false);
        // Offsets and counts belong together by index, so arrays of different length cannot be
        // paired and the directory is passed over.
        if (!offsets || !counts || offsets->FCount != counts->FCount)
            continue;
        if (sameType && offsets->FDataType != counts->FDataType)
            continue;
        ElementReader offsetReader(*this, *offsets);
        ElementReader countReader(*this, *counts);
        // Elements past the end of the data read as 0 in both arrays and add nothing.
        const uint64_t elements = std::max(readableElements(*offsets), readableElements(*counts));
        uint64_t ifdEnd = 0;
        // The largest end counts and not the last one, as pieces may be stored in any order:
        // offsets 5000 and 1000 with counts 2500 and 4000 give 7500.
        for (uint64_t i = 0; i < elements; ++i)
            ifdEnd = std::max(ifdEnd, offsetReader.element(uint32_t(i)) + countReader.element(uint32_t(i)));
        // An end outside the 32-bit range drops this directory's contribution altogether; it is
        // not cut to the limit.
        if (ifdEnd <= MaxPosition)
            end = std::max(end, ifdEnd);
    }
    return end;
}

uint64_t TiffParser::readableElements(const TiffTag& tag) const
{
    if (!tag.FOutOfLine)
        return tag.FCount;
    const uint64_t end = size();
    const uint64_t start = tag.absoluteValueOffset();
    if (start >= end)
        return 0;
    // Keeps a huge count in a short file from driving the loop in rangeEnd: with data ending at
    // 1000, an array at 900 and 4-byte elements, at most 25 are visited.
    return std::min<uint64_t>(tag.FCount, (end - start) / TiffTag::elementSize(tag.FDataType));
}

// Strips may store offsets and counts in different types, while tileEnd() insists on the same type
// for both.
uint64_t TiffParser::stripEnd() { return rangeEnd(273, 279, false); }

uint64_t TiffParser::tileEnd() { return rangeEnd(324, 325, true); }

uint64_t TiffParser::jpegInterchangeEnd()
{
    if (!FFile)
        return 0;
    std::vector<TiffIFD*> ifds;
    FFile->collectIFDs(ifds);
    uint64_t end = 0;
    for (TiffIFD* ifd : ifds) {
        const TiffTag* offset = ifd->findTag(513, false);
        const TiffTag* length = ifd->findTag(514, false);
        if (!offset || !length || offset->FDataType != length->FDataType || offset->FCount != length->FCount)
            continue;
        // Only values held in the entry itself are accepted, so no further position has to be
        // followed.
        if (offset->FOutOfLine || length->FOutOfLine)
            continue;
        uint32_t offsetValue = 0;
        uint32_t lengthValue = 0;
        if (!offset->readUnsigned(*this, offsetValue) || !length->readUnsigned(*this, lengthValue))
            continue;
        // Added in 64 bits, so a large offset plus a length cannot wrap to a small end.
        end = std::max(end, uint64_t(offsetValue) + lengthValue);
    }
    return end;
}

// Each of the three answers 0 when it finds no usable pair, so the largest is 0 only if no picture
// data is described.
uint64_t TiffParser::dataEnd() { return std::max({ tileEnd(), stripEnd(), jpegInterchangeEnd() }); }

uint64_t TiffParser::structureEnd() const
{
    if (!FFile)
        return 0;
    uint64_t end = 0;
    // A queue replaces recursion here, and unlike collectIFDs the walk enters every tag, so maker
    // notes and embedded files count towards the end too.
    std::deque<const TiffNode*> queue { FFile.get() };
    while (!queue.empty()) {
        const TiffNode* node = queue.front();
        queue.pop_front();
        if (node->FKind == nkTag) {
            const auto* tag = static_cast<const TiffTag*>(node);
            if (tag->FOutOfLine)
                end = std::max(end, tag->absoluteValueOffset() + tag->dataSize());
        } else if (node->FKind == nkIFD) {
            const auto* ifd = static_cast<const TiffIFD*>(node);
            // The link's 4 bytes are not part of byteSize(); fileEnd() adds them where they are
            // the last thing in the file.
            end = std::max(end, ifd->absoluteOffset() + ifd->byteSize());
        }
        for (const auto& ifd : node->FIFDs)
            queue.push_back(ifd.get());
        for (const auto& file : node->FFiles)
            queue.push_back(file.get());
        for (const auto& tag : node->FTags)
            queue.push_back(tag.get());
    }
    return end;
}

uint64_t TiffParser::fileEnd()
{
    // If a directory at 8 with 10 entries ends the file, the end is 130, equal to its terminating
    // link's position, and the result is 134. Anything stored behind the link already covers it.
    const uint64_t end = std::max(structureEnd(), dataEnd());
    // Data that ends with a terminating link includes its 4 bytes.
    return FLastLinkOffset != 0 && end == FLastLinkOffset ? end + 4 : end;
}
