// FileInf::ARJParser: walks an ARJ archive from its main header through its local file headers
// to the end marker, to find where it ends and to count and total its members. It ignores the
// parse flags.
#pragma once

#include "fileinf/src/Parser.h"

#include <cstdint>

namespace FileInf {

class ARJParser : public Parser {
public:
    /// The walk reads nothing at or beyond this distance from the window start unless the
    /// caller sets another bound.
    static constexpr uint64_t DefaultMaxFileSize = uint64_t(1) << 34;

    /// The window [0, end of view); view is not owned.
    explicit ARJParser(Utils::DataView& view);

    // The caller's bound, Parser::setMaxFileSize: the farthest the walk may read from the window
    // start: a header that would cross min(window size, this bound) ends the walk as partial there.
    // Callers that know a largest plausible size (a content type's maximum) pass it here.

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
    /// Whether a header of length bytes at offset would cross the caller's bound or start
    /// exactly at the end of the data: both end the walk there without failing it.
    bool endsBeforeHeader(uint64_t offset, uint64_t length) const;

    bool FEncrypted = false;
    uint64_t FCompressedSize = 0;
    uint64_t FUncompressedSize = 0;
    uint32_t FFileCount = 0;
    uint32_t FDirectoryCount = 0;
};

} // namespace FileInf
