// FileInf::OLEStreamParser: reads an OLE compound file (the structured-storage container of Word,
// Excel, PowerPoint, Publisher and other documents): checks the header, loads the allocation
// tables, walks the directory, decides the document type from the stream names and works out
// the file's size from the highest sector it uses. It ignores the parse flags.
#pragma once

#include "fileinf/src/Parser.h"

#include <cstdint>
#include <map>
#include <vector>

namespace FileInf {

class OLEStreamParser : public Parser {
public:
    /// Sector shifts outside this range are not compound files (512 and 4096 bytes are the
    /// sizes in use).
    static constexpr uint16_t MinSectorShift = 7;
    static constexpr uint16_t MaxSectorShift = 16;
    /// The walk reads nothing at or beyond this distance from the window start unless the
    /// caller sets another bound.
    static constexpr uint64_t DefaultMaxFileSize = uint64_t(1) << 34;

    /// The window [0, end of view); view is not owned.
    explicit OLEStreamParser(Utils::DataView& view);

    // The caller's bound, Parser::setMaxFileSize: the farthest the walk may read from the window
    // start: a sector at or beyond min(window size, this bound) cannot be read. Callers that know a
    // largest plausible size (a content type's maximum) pass it here.

    /// Results of the last parse: the sector size from the header (0 before a parse).
    uint32_t sectorSize() const { return FSectorSize; }

    /// The parser's members, then SectorSize, RootStartSector and the lengths of the FAT,
    /// mini-FAT and mini-stream sector lists.
    void dumpMembers(Log::ObjectDumper& dumper) const override;

protected:
    EParseStatus doParse() override;
    /// Nothing: every parse rebuilds the state from the header.
    void reset() override { }

private:
    void clearState();
    /// Where sector s starts: after the header, which fills the first sector when sectors are
    /// larger than 512 bytes.
    uint64_t sectorOffset(int32_t sector) const;
    /// The sector's bytes below the walk's bound, or a DataAccessError.
    const uint8_t* readSector(int32_t sector);
    /// The allocation-table entries held in the FAT sector, read once per parse.
    const std::vector<int32_t>& fatSector(int32_t sector);
    /// Appends the chain from start to list; false when start is negative, the chain loops
    /// or leaves the allocation table.
    bool readChain(int32_t start, std::vector<int32_t>& list);
    /// Step 2 of the walk: the FAT sector list from the header's entries and the DIFAT chain.
    bool readFATSectorList(const uint8_t* header);

    uint32_t FSectorSize = 0;
    int32_t FRootStartSector = -2;
    std::vector<int32_t> FFATSectors;
    std::vector<int32_t> FMiniFATSectors;
    std::vector<int32_t> FMiniStreamSectors;
    std::map<int32_t, std::vector<int32_t>> FFATCache; // FAT sector → its entries
};

} // namespace FileInf
