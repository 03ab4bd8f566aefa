// FileInf::OLEStreamParser: header, allocation tables, directory and size of compound files.
#include "fileinf/src/OLEStreamParser.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/TextFormat.h"
#include "foundation/src/Utils/UTFConversion.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>

using namespace FileInf;

namespace {

constexpr uint32_t HeaderLength = 512;
// These 4-byte entries start at offset 76 and fill the header exactly: 76 + 109 * 4 = 512.
constexpr uint32_t HeaderDIFATEntries = 109;
constexpr uint32_t DirectoryEntryLength = 128;
constexpr uint8_t ObjectEmpty = 0;
constexpr uint8_t ObjectRoot = 5;

int32_t loadInt32LE(const uint8_t* p) { return int32_t(Utils::readLittleEndian32(p)); }
uint32_t loadUInt32LE(const uint8_t* p) { return Utils::readLittleEndian32(p); }

struct StreamRule {
    std::string_view FName;
    EFileType FType;
};

constexpr StreamRule StreamRules[] = {
    { "WordDocument", ftDOC },
    { "PowerPoint Document", ftPPT },
    { "PP40", ftPPT },
    { "Quill", ftPUB },
    { "Book", ftXLS },
    { "Workbook", ftXLS },
};

std::string hexText(uint32_t value)
{
    char text[12];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// The entry's name: up to 64 UTF-16 units, cut at the first zero unit.
std::string entryName(const uint8_t* entry)
{
    std::u16string name;
    // 64 units of two bytes are exactly one 128-byte directory entry, so a name without a zero
    // unit still cannot run past its entry.
    for (uint32_t i = 0; i < 64; ++i) {
        const char16_t unit = char16_t(Utils::readLittleEndian16(entry + 2 * i));
        if (unit == 0)
            break;
        name.push_back(unit);
    }
    return Utils::toUTF8(name);
}

} // namespace

OLEStreamParser::OLEStreamParser(Utils::DataView& view)
    : Parser(view, 0, ~uint64_t(0))
{
    FMaxFileSize = DefaultMaxFileSize;
}

// The sector lists are only appended to and the cache is keyed by sector number alone, so doParse
// must empty them first, or entries of an earlier parse would mix with the new ones.
void OLEStreamParser::clearState()
{
    FSectorSize = 0;
    FRootStartSector = -2;
    FFATSectors.clear();
    FMiniFATSectors.clear();
    FMiniStreamSectors.clear();
    FFATCache.clear();
}

uint64_t OLEStreamParser::sectorOffset(int32_t sector) const
{
    // With 512-byte sectors, sector 3 starts at 512 + 3 * 512 = 2048; with 4096-byte sectors,
    // sector 0 starts at 4096. Sectors of 128 bytes still begin after the full 512-byte header.
    // The multiplication is done in 64 bits, as the product can exceed 32.
    return std::max(HeaderLength, FSectorSize) + uint64_t(uint32_t(sector)) * FSectorSize;
}

const uint8_t* OLEStreamParser::readSector(int32_t sector)
{
    const uint64_t offset = sectorOffset(sector);
    // The offset is compared with the bound before the subtraction, which would otherwise wrap for
    // an offset past it and let the read through. The whole sector has to fit below the bound.
    if (sector < 0 || offset > FLimit || FLimit - offset < FSectorSize)
        throw Utils::DataAccessError(offset, FSectorSize);
    return requireData(offset, FSectorSize);
}

// The returned reference stays valid while further sectors are cached, because a std::map does not
// move its elements on insertion; it ends with clearState. A sector that cannot be read throws
// before anything is cached.
const std::vector<int32_t>& OLEStreamParser::fatSector(int32_t sector)
{
    auto found = FFATCache.find(sector);
    if (found != FFATCache.end())
        return found->second;
    const uint8_t* bytes = readSector(sector);
    std::vector<int32_t> entries(FSectorSize / 4);
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i] = loadInt32LE(bytes + 4 * i);
    return FFATCache.emplace(sector, std::move(entries)).first->second;
}

// Follows the links of the allocation table, so FFATSectors must be complete before the first
// call. With 512-byte sectors a table sector holds 128 entries: the link of sector 300 is entry 44
// of the table sector at FFATSectors[2]. Any negative link ends the chain successfully. On false,
// list keeps the sectors appended so far, and doParse gives up on the parse.
bool OLEStreamParser::readChain(int32_t start, std::vector<int32_t>& list)
{
    if (start < 0)
        return false;
    const uint32_t perSector = FSectorSize / 4;
    std::unordered_set<int32_t> visited;
    for (int32_t sector = start;;) {
        if (!visited.insert(sector).second)
            return false;
        const uint64_t index = uint32_t(sector) / perSector;
        if (index >= FFATSectors.size())
            return false;
        const int32_t next = fatSector(FFATSectors[index])[uint32_t(sector) % perSector];
        list.push_back(sector);
        if (next < 0)
            return true;
        sector = next;
    }
}

bool OLEStreamParser::readFATSectorList(const uint8_t* header)
{
    const uint32_t fatCount = loadUInt32LE(header + 44);
    const int32_t firstDIFAT = loadInt32LE(header + 68);
    const uint32_t difatCount = loadUInt32LE(header + 72);

    bool negativeMet = false;
    for (uint32_t i = 0; i < HeaderDIFATEntries && !negativeMet; ++i) {
        const int32_t entry = loadInt32LE(header + 76 + 4 * i);
        if (entry < 0)
            negativeMet = true;
        else
            FFATSectors.push_back(entry);
    }
    // A negative entry closes the list, so a header that already contains one must announce no
    // DIFAT sectors.
    if (negativeMet)
        return difatCount == 0;
    if (difatCount == 0)
        return true;
    if (firstDIFAT < 0)
        return false;

    // The header's counts bound the chain: a list longer than the FAT or more DIFAT sectors
    // than announced can only end in a mismatch, and a sector met twice in a loop.
    const uint32_t perSector = FSectorSize / 4 - 1;
    std::set<int32_t> visited;
    uint32_t read = 0;
    for (int32_t sector = firstDIFAT;;) {
        if (sector < 0 || read == difatCount || !visited.insert(sector).second)
            return false;
        const uint8_t* bytes = readSector(sector);
        ++read;
        for (uint32_t i = 0; i < perSector && !negativeMet; ++i) {
            const int32_t entry = loadInt32LE(bytes + 4 * i);
            if (entry < 0)
                negativeMet = true;
            else
                FFATSectors.push_back(entry);
        }
        if (FFATSectors.size() > fatCount)
            return false;
        // The link is not looked at once a negative entry has closed the list; the number of
        // sectors read must then equal the announced one.
        if (negativeMet)
            break;
        sector = loadInt32LE(bytes + 4 * perSector);
    }
    return read == difatCount;
}

EParseStatus OLEStreamParser::doParse()
{
    clearState();
    std::array<uint8_t, HeaderLength> header;
    if (FLimit < HeaderLength)
        throw Utils::DataAccessError(0, HeaderLength);
    // The header is copied because its fields are needed again after many sector reads; nothing
    // then depends on how long the returned pointer stays valid.
    std::memcpy(header.data(), requireData(0, HeaderLength), HeaderLength);

    if (Utils::readLittleEndian16(&header[28]) != 0xFFFE)
        return psFailed;
    const uint16_t shift = Utils::readLittleEndian16(&header[30]);
    // Checked before the shift, this range keeps the sector size between 128 and 65536 bytes, so a
    // sector holds at least one directory entry and the divisions by entries per sector never meet
    // zero.
    if (shift < MinSectorShift || shift > MaxSectorShift)
        return psFailed;
    FSectorSize = uint32_t(1) << shift;

    const int32_t firstDirectory = loadInt32LE(&header[48]);
    const uint32_t miniStreamCutoff = loadUInt32LE(&header[56]);
    const int32_t firstMiniFAT = loadInt32LE(&header[60]);
    const uint32_t miniFATCount = loadUInt32LE(&header[64]);
    const int32_t firstDIFAT = loadInt32LE(&header[68]);

    // The FAT list comes first, as each readChain call below looks sectors up through it.
    if (!readFATSectorList(header.data()) || FFATSectors.size() != loadUInt32LE(&header[44]))
        return psFailed;
    // A negative start means there is no mini FAT; the list stays empty and the announced count
    // must be 0.
    if (firstMiniFAT >= 0 && !readChain(firstMiniFAT, FMiniFATSectors))
        return psFailed;
    if (FMiniFATSectors.size() != miniFATCount)
        return psFailed;

    FFileType = ftOLEStream;
    FRootStartSector = -2;
    std::vector<int32_t> directory;
    if (!readChain(firstDirectory, directory))
        return psFailed;
    bool wordDocument = false;
    int32_t wordStart = 0;
    uint32_t wordSize = 0;
    const uint32_t entriesPerSector = FSectorSize / DirectoryEntryLength;
    for (const int32_t sector : directory) {
        for (uint32_t i = 0; i < entriesPerSector; ++i) {
            const uint8_t* entry = readSector(sector) + i * DirectoryEntryLength;
            const uint8_t objectType = entry[66];
            if (objectType == ObjectEmpty)
                continue;
            const int32_t start = loadInt32LE(entry + 116);
            const uint32_t size = loadUInt32LE(entry + 120);
            const std::string name = entryName(entry);
            LOG_DEBUG(this) << "Name: " << name << " Size " << size
                            << " First SecID 0x" << hexText(uint32_t(start));
            // The first name that decides a type wins: after it, later entries are only logged and
            // checked for the root. The Word stream's start and size are therefore taken at most
            // once, from the entry that made the type ftDOC.
            if (FFileType == ftOLEStream) {
                for (const StreamRule& rule : StreamRules) {
                    if (name == rule.FName) {
                        FFileType = rule.FType;
                        break;
                    }
                }
                if (FFileType == ftDOC) {
                    wordDocument = true;
                    wordStart = start;
                    wordSize = size;
                } else if (FFileType == ftOLEStream
                    && name.find("JSRV_SummaryInformation") != std::string::npos) {
                    FFileType = ftJTD;
                }
            }
            // The root entry's start is where the mini stream begins; a negative one leaves
            // FMiniStreamSectors empty.
            if (objectType == ObjectRoot)
                FRootStartSector = start;
        }
    }

    if (FRootStartSector >= 0 && !readChain(FRootStartSector, FMiniStreamSectors))
        return psFailed;

    // Starting from at least 0 lets negative markers lose every comparison below, and 64 bits
    // leave room for the later + 1.
    int64_t highest = std::max<int64_t>(firstDirectory, 0);
    highest = std::max<int64_t>({ highest, firstDIFAT, firstMiniFAT });
    for (uint32_t i = 0; i < HeaderDIFATEntries; ++i)
        highest = std::max<int64_t>(highest, loadInt32LE(&header[76 + 4 * i]));
    for (const int32_t sector : FMiniStreamSectors)
        highest = std::max<int64_t>(highest, sector);
    // Besides every sector the tables point to, every sector they mark as in use: a stream of
    // one sector is pointed to by no table entry, and when it is the last one the file would
    // otherwise be cut before it.
    constexpr int32_t FreeSector = -1;
    for (size_t index = 0; index < FFATSectors.size(); ++index) {
        const std::vector<int32_t>& entries = fatSector(FFATSectors[index]);
        for (size_t i = 0; i < entries.size(); ++i) {
            highest = std::max<int64_t>(highest, entries[i]);
            // Entry 5 of the third table sector, with 128 entries each, describes sector 2 * 128 +
            // 5 = 261. Only the free mark is passed over: other negative values, such as an end of
            // chain, still mean the sector is occupied.
            if (entries[i] != FreeSector)
                highest = std::max<int64_t>(highest, int64_t(index * entries.size() + i));
        }
    }
    // The highest sector counts in full, hence the + 1: with 512-byte sectors and highest 9 the
    // size is 512 + 10 * 512 = 5632.
    FFileSize = sectorOffset(0) + uint64_t(highest + 1) * FSectorSize;

    // A stream shorter than the cutoff lies in the mini stream, where its start is not a sector
    // number of the file, so readSector would fetch unrelated bytes. Such a document stays ftDOC;
    // in a larger one, bit 0 of byte 10 after the EC A5 signature marks a template.
    if (wordDocument && wordSize != 0 && wordSize >= miniStreamCutoff) {
        const uint8_t* fib = readSector(wordStart);
        if (fib[0] == 0xEC && fib[1] == 0xA5 && (fib[10] & 1) != 0)
            FFileType = ftDOT;
    }
    return psComplete;
}

void OLEStreamParser::dumpMembers(Log::ObjectDumper& dumper) const
{
    Parser::dumpMembers(dumper);
    // Of the sector lists only the lengths are written, and the cached table entries are left out.
    dumper.member("FSectorSize", FSectorSize)
        .member("FRootStartSector", FRootStartSector)
        .member("FATSectors", uint64_t(FFATSectors.size()))
        .member("MiniFATSectors", uint64_t(FMiniFATSectors.size()))
        .member("MiniStreamSectors", uint64_t(FMiniStreamSectors.size()));
}
