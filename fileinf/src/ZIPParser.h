// FileInf::ZIPParser: walks a ZIP archive from its first local file header through the central
// directory to the end record, to find where it ends, to count and total its members and to
// tell plain archives from the documents and packages built on ZIP (Office Open XML, JAR,
// OpenDocument, StarOffice). It ignores the parse flags.
#pragma once

#include "fileinf/src/Parser.h"

#include <cstdint>
#include <string_view>

namespace FileInf {

class ZIPParser : public Parser {
public:
    /// Without ZIP64 records everything before the central directory lies below 4 GiB, and the
    /// directory itself is below 4 GiB long: the walk goes no farther than this unless the
    /// caller sets another bound.
    static constexpr uint64_t DefaultMaxFileSize = uint64_t(1) << 33;
    /// The longest member name the walk accepts.
    static constexpr uint32_t MaxNameLength = 2048;
    /// The longest OpenDocument media type member the walk reads, as it is stored (compressed,
    /// a media type takes a few bytes more).
    static constexpr uint32_t MaxMediaTypeLength = 128;

    /// The window [0, end of view); view is not owned.
    explicit ZIPParser(Utils::DataView& view);

    // The caller's bound, Parser::setMaxFileSize: the farthest the walk may read from the window
    // start, searches for the end of a streamed member included: nothing at or beyond min(window
    // size, this bound) is read, and a structure that would cross the bound ends the walk as
    // partial. Callers that know a largest plausible size (a content type's maximum) pass it here.

    /// Walks of a central directory made by every ZIP parser of the process, for the benchmarks
    /// and tests that see each archive walked once per scan.
    static uint64_t centralDirectoryWalks();

    /// Results of the last parse.
    bool encrypted() const { return FEncrypted; }
    uint64_t compressedSize() const { return FCompressedSize; }
    uint64_t uncompressedSize() const { return FUncompressedSize; }
    uint32_t fileCount() const { return FFileCount; }
    uint32_t directoryCount() const { return FDirectoryCount; }

    /// The parser's members, then Encrypted, CompressedSize, UncompressedSize, FileCount and
    /// DirectoryCount.
    void dumpMembers(Log::ObjectDumper& dumper) const override;

protected:
    EParseStatus doParse() override;
    void reset() override;

private:
    /// Whether a structure of length bytes at offset would cross the caller's bound or start
    /// exactly at the end of the data: both end the walk there without failing it.
    bool endsBeforeStructure(uint64_t offset, uint64_t length) const;
    /// The next local header or central directory header at or after from, whichever comes
    /// first, or NotFound.
    uint64_t findNextHeader(uint64_t from);
    /// The type a member name gives the archive, or the current type.
    void applyNameRules(const uint8_t* name, uint32_t length, bool streamedWithoutSize);
    /// The OpenDocument type that a member "mimetype" names, if any: its data lies at
    /// [dataStart, dataEnd), stored or deflated.
    void applyMediaType(uint16_t method, uint32_t uncompressedSize, uint64_t dataStart, uint64_t dataEnd);
    /// Where the data of a streamed member that ends before the header at next ends: before
    /// its descriptor, with or without the descriptor's signature. NotFound when it cannot.
    uint64_t streamedDataEnd(uint64_t dataStart, uint64_t next);

    bool FEncrypted = false;
    uint64_t FCompressedSize = 0;
    uint64_t FUncompressedSize = 0;
    uint32_t FFileCount = 0;
    uint32_t FDirectoryCount = 0;
    bool FOpenDocument = false; // a member "mimetype" named an OpenDocument type
};

} // namespace FileInf
