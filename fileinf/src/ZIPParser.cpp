// FileInf::ZIPParser: the local-header, central-directory and end-record walk of ZIP archives.
#include "fileinf/src/ZIPParser.h"

#include "foundation/src/Compress/ZLibDecompressor.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/CaseMapping.h"
#include "foundation/src/Utils/TextFormat.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

using namespace FileInf;

namespace {

constexpr uint32_t LocalHeaderSignature = 0x04034B50;
constexpr uint32_t CentralHeaderSignature = 0x02014B50;
constexpr uint32_t EndRecordSignature = 0x06054B50;
constexpr uint32_t DescriptorSignature = 0x08074B50;

constexpr uint32_t LocalHeaderLength = 30;
constexpr uint32_t CentralHeaderLength = 46;
constexpr uint32_t EndRecordLength = 22;

constexpr uint32_t Zip64SizeMarker = 0xFFFFFFFF;

constexpr uint16_t FlagEncrypted = 0x0001;
constexpr uint16_t FlagDataDescriptor = 0x0008;

constexpr uint8_t LocalHeaderBytes[] = { 'P', 'K', 3, 4 };
constexpr uint8_t CentralHeaderBytes[] = { 'P', 'K', 1, 2 };

uint16_t loadUInt16LE(const uint8_t* p) { return Utils::readLittleEndian16(p); }
uint32_t loadUInt32LE(const uint8_t* p) { return Utils::readLittleEndian32(p); }

// Positions past the end of any view stay there instead of wrapping.
uint64_t advance(uint64_t offset, uint64_t length)
{
    return offset > ~uint64_t(0) - length ? ~uint64_t(0) : offset + length;
}

struct NameRule {
    std::string_view FLoweredName;
    EFileType FType;
};

constexpr NameRule NameRules[] = {
    { "word/document.xml", ftDOCX },
    { "ppt/presentation.xml", ftPPTX },
    { "xl/workbook.xml", ftXLSX },
    { "meta-inf/manifest.mf", ftJAR },
};

// An OpenDocument package names its kind in a member "mimetype" whose bytes are the media type
// alone. The format wants it first and stored, but writers and tools that pack a document again
// also deflate it, stream it with a descriptor or put it anywhere.
struct MediaTypeRule {
    std::string_view FMediaType;
    EFileType FType;
};

constexpr MediaTypeRule OpenDocumentRules[] = {
    { "application/vnd.oasis.opendocument.text", ftODT },
    { "application/vnd.oasis.opendocument.spreadsheet", ftODS },
    { "application/vnd.oasis.opendocument.presentation", ftODP },
};

// Member names logged per walk: an archive of many thousand members would otherwise fill the
// debug log with its listing, which says nothing that a listing of the saved file does not.
constexpr uint32_t LoggedNames = 16;

constexpr uint16_t MethodStored = 0;
constexpr uint16_t MethodDeflated = 8;

constexpr std::string_view MediaTypeMemberName = "mimetype";
// A deflated media type of up to MaxMediaTypeLength characters takes fewer bytes than this.
constexpr uint32_t MaxDeflatedMediaTypeLength = ZIPParser::MaxMediaTypeLength + 32;

std::atomic<uint64_t> GCentralDirectoryWalks { 0 };

} // namespace

uint64_t ZIPParser::centralDirectoryWalks() { return GCentralDirectoryWalks.load(std::memory_order_relaxed); }

ZIPParser::ZIPParser(Utils::DataView& view)
    : Parser(view, 0, ~uint64_t(0))
{
    FMaxFileSize = DefaultMaxFileSize;
}

void ZIPParser::reset()
{
    FEncrypted = false;
    FCompressedSize = 0;
    FUncompressedSize = 0;
    FFileCount = 0;
    FDirectoryCount = 0;
    FOpenDocument = false;
}

bool ZIPParser::endsBeforeStructure(uint64_t offset, uint64_t length) const
{
    return !fits(offset, length) && (offset == FLimit || FLimit < size());
}

uint64_t ZIPParser::findNextHeader(uint64_t from)
{
    // The nearer of the two: after the last streamed member a local header found farther on
    // belongs to whatever follows the archive, not to it.
    if (from >= FLimit)
        return NotFound;
    const uint64_t local = find(LocalHeaderBytes, sizeof LocalHeaderBytes, from, FLimit);
    const uint64_t central
        = find(CentralHeaderBytes, sizeof CentralHeaderBytes, from, std::min(local, FLimit));
    return std::min(local, central);
}

void ZIPParser::applyNameRules(const uint8_t* name, uint32_t length, bool streamedWithoutSize)
{
    const std::string_view exact(reinterpret_cast<const char*>(name), length);
    const std::string lowered = Utils::toLower(exact);
    for (const NameRule& rule : NameRules)
        if (lowered == rule.FLoweredName)
            FFileType = rule.FType;
    // StarOffice writes its content as a streamed member; the name's case is part of the test.
    // OpenDocument writers stream it too, but their media type has named the kind already.
    if (streamedWithoutSize && exact == "content.xml" && !FOpenDocument)
        FFileType = ftSXC;
}

uint64_t ZIPParser::streamedDataEnd(uint64_t dataStart, uint64_t next)
{
    if (next == NotFound || next < dataStart)
        return NotFound;
    if (next - dataStart >= 16 && loadUInt32LE(readInLimit(next - 16, 4)) == DescriptorSignature)
        return next - 16;
    return next - dataStart >= 12 ? next - 12 : NotFound;
}

void ZIPParser::applyMediaType(uint16_t method, uint32_t uncompressedSize, uint64_t dataStart, uint64_t dataEnd)
{
    if (dataEnd == NotFound || dataEnd <= dataStart || !fits(dataStart, dataEnd - dataStart))
        return;
    const uint64_t length = dataEnd - dataStart;
    std::string mediaType;
    if (method == MethodStored) {
        if (length > MaxMediaTypeLength)
            return;
        mediaType.assign(reinterpret_cast<const char*>(readInLimit(dataStart, uint32_t(length))), length);
    } else if (method == MethodDeflated) {
        if (length > MaxDeflatedMediaTypeLength)
            return;
        Compress::ZLibDecompressor inflater(Compress::ZLibDecompressor::zfRaw);
        inflater.setOutputLimit(MaxMediaTypeLength + 1);
        if (inflater.write(readInLimit(dataStart, uint32_t(length)), length) != ErrorCodes::resOK
            || !inflater.finished())
            return;
        mediaType.resize(inflater.available());
        uint64_t taken = 0;
        if (inflater.read(mediaType.data(), mediaType.size(), taken) != ErrorCodes::resOK || taken != mediaType.size())
            return;
    } else {
        return;
    }
    // Sizes in the local header must agree; a streamed member's are 0 there.
    if (uncompressedSize != 0 && uncompressedSize != mediaType.size())
        return;
    for (const MediaTypeRule& rule : OpenDocumentRules)
        if (mediaType == rule.FMediaType) {
            FFileType = rule.FType;
            FOpenDocument = true;
        }
}

EParseStatus ZIPParser::doParse()
{
    FFileType = ftZIP;
    uint64_t offset = 0;
    std::set<std::string> folders;
    uint64_t members = 0;

    for (;;) {
        if (endsBeforeStructure(offset, LocalHeaderLength))
            break;
        const uint8_t* header = readInLimit(offset, LocalHeaderLength);
        if (loadUInt32LE(header) != LocalHeaderSignature)
            break;
        const uint16_t flags = loadUInt16LE(header + 6);
        const uint16_t method = loadUInt16LE(header + 8);
        uint32_t compressedSize = loadUInt32LE(header + 18);
        uint32_t uncompressedSize = loadUInt32LE(header + 22);
        // A writer that streams from a pipe may put the ZIP64 marker where the sizes are
        // unknown; the sizes then follow the data as they do for 0.
        if ((flags & FlagDataDescriptor) && compressedSize == Zip64SizeMarker) {
            compressedSize = 0;
            if (uncompressedSize == Zip64SizeMarker)
                uncompressedSize = 0;
        }
        const uint16_t nameLength = loadUInt16LE(header + 26);
        const uint16_t extraLength = loadUInt16LE(header + 28);
        if (nameLength > MaxNameLength)
            break;
        // A member that runs past the caller's bound is not part of what the walk may claim.
        if (FLimit < size()
            && !fits(offset, uint64_t(LocalHeaderLength) + nameLength + extraLength + compressedSize)) {
            FFileSize = offset;
            return psPartial;
        }

        if (flags & FlagEncrypted)
            FEncrypted = true;
        FCompressedSize += compressedSize;
        FUncompressedSize += uncompressedSize;

        const uint8_t* name = nameLength ? readInLimit(offset + LocalHeaderLength, nameLength) : nullptr;
        const uint32_t cut = name ? uint32_t(std::find(name, name + nameLength, 0) - name) : 0;
        if (members++ < LoggedNames)
            LOG_DEBUG(this) << "FileName " << std::string_view(reinterpret_cast<const char*>(name), cut);
        const bool streamedWithoutSize = (flags & FlagDataDescriptor) && compressedSize == 0;
        applyNameRules(name, cut, streamedWithoutSize);
        if (cut == 0 || name[cut - 1] != '/')
            ++FFileCount;
        // Every folder a member's path names counts, also one that has no entry of its own.
        for (uint32_t at = 0; at < cut; ++at)
            if (name[at] == '/' && at != 0)
                folders.emplace(reinterpret_cast<const char*>(name), at);
        FDirectoryCount = uint32_t(folders.size());
        // Last use of name: reading the media type may move the view's window.
        const bool mediaTypeMember
            = name && std::string_view(reinterpret_cast<const char*>(name), nameLength) == MediaTypeMemberName;

        offset = advance(offset, uint64_t(LocalHeaderLength) + nameLength + extraLength);
        const uint64_t dataStart = offset;
        uint64_t dataEnd = advance(offset, compressedSize);
        if (flags & FlagDataDescriptor) {
            if (compressedSize == 0) {
                // The sizes are only in the descriptor after the data: pass what may be a
                // descriptor of empty data, then look for the next header.
                if (loadUInt32LE(readInLimit(offset, 4)) == DescriptorSignature)
                    offset += 16;
                else if (loadUInt32LE(readInLimit(offset + 2, 4)) == DescriptorSignature)
                    offset += 18;
                else
                    offset += 12;
                const uint64_t next = findNextHeader(offset);
                if (next != NotFound)
                    offset = next;
                dataEnd = mediaTypeMember ? streamedDataEnd(dataStart, next) : NotFound;
            } else {
                // The descriptor follows the data; its signature is optional.
                const uint64_t descriptor = advance(offset, compressedSize);
                const uint8_t* bytes = fits(descriptor, 4) ? data(descriptor, 4) : nullptr;
                offset = advance(offset, bytes && loadUInt32LE(bytes) == DescriptorSignature ? 16 : 12);
            }
        }
        if (mediaTypeMember)
            applyMediaType(method, uncompressedSize, dataStart, dataEnd);
        offset = advance(offset, compressedSize);
    }

    if (members > LoggedNames)
        LOG_DEBUG(this) << members << " local headers, the names of the first " << LoggedNames << " logged";
    if (offset == 0)
        return psFailed;

    if (endsBeforeStructure(offset, CentralHeaderLength)) {
        FFileSize = offset;
        return psPartial;
    }
    const uint8_t* header = readInLimit(offset, CentralHeaderLength);
    if (loadUInt32LE(header) != CentralHeaderSignature) {
        FFileSize = offset;
        return psPartial;
    }
    GCentralDirectoryWalks.fetch_add(1, std::memory_order_relaxed);
    // The central directory has every member's sizes, also those that were streamed.
    uint64_t centralCompressed = 0;
    uint64_t centralUncompressed = 0;
    for (;;) {
        centralCompressed += loadUInt32LE(header + 20);
        centralUncompressed += loadUInt32LE(header + 24);
        offset = advance(offset,
            uint64_t(CentralHeaderLength) + loadUInt16LE(header + 28) + loadUInt16LE(header + 30)
                + loadUInt16LE(header + 32));
        header = fits(offset, CentralHeaderLength) ? data(offset, CentralHeaderLength) : nullptr;
        if (!header || loadUInt32LE(header) != CentralHeaderSignature)
            break;
    }

    FCompressedSize = centralCompressed;
    FUncompressedSize = centralUncompressed;
    const uint8_t* end = fits(offset, EndRecordLength) ? data(offset, EndRecordLength) : nullptr;
    if (end && loadUInt32LE(end) == EndRecordSignature) {
        FFileSize = offset + EndRecordLength + loadUInt16LE(end + 20);
        return psComplete;
    }
    FFileSize = offset;
    return psPartial;
}

void ZIPParser::dumpMembers(Log::ObjectDumper& dumper) const
{
    Parser::dumpMembers(dumper);
    dumper.member("FEncrypted", FEncrypted)
        .member("FCompressedSize", FCompressedSize)
        .member("FUncompressedSize", FUncompressedSize)
        .member("FFileCount", FFileCount)
        .member("FDirectoryCount", FDirectoryCount);
}
