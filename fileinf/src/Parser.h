// FileInf::Parser: base of the format parsers. A parser is a window on the data it walks; it
// finds where the file ends, which exact type it is and, on request, its details.
#pragma once

#include "fileinf/src/FileTypes.h"

#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/SubsetDataView.h"

#include <cstdint>

namespace FileInf {

enum EParseStatus : uint32_t {
    psComplete = 0, // the structure was walked to its end
    psPartial = 1, // valid as far as it goes, but the data ended or was unreadable before its end
    psFailed = 2, // not this format, or invalid
};

/// The option bits of a parse; each parser honours those it has a use for.
enum EParseFlag : uint32_t {
    pfDetails = 1, // read the details that identification copies into a FileInfo
    pfFileType = 2, // decide the exact file type
    pfFileSize = 4, // walk to the end of the file and set the size
};

class Parser : public Utils::SubsetDataView {
public:
    /// The window [begin, end) of the view; end is cut at the view's size, so all bits set
    /// stands for the end of the view. view is not owned and must outlive the parser.
    Parser(Utils::DataView& view, uint64_t begin, uint64_t end);

    /// Clears the results, stores the flags, runs reset and doParse. Any exception out of
    /// doParse (a read outside the data, an allocation that failed, any other) gives psFailed;
    /// the results then hold whatever the walk had set and are not to be used.
    EParseStatus parse(uint32_t flags);
    /// The walks of every parser in the process so far that did not fail: a benchmark weighs
    /// them against the files a scan found.
    static uint64_t walksDone();

    /// Bytes from the window's start; 0 until the walk knows the end.
    uint64_t fileSize() const { return FFileSize; }
    /// After a failed walk: the end (from the window's start) of the read it failed on where
    /// that read reached past the window's end, the data ending before the structure did; 0
    /// otherwise.
    uint64_t neededPastEnd() const { return FNeededPastEnd; }
    /// ftNone until the walk decides the type.
    EFileType fileType() const { return FFileType; }
    uint32_t parseFlags() const { return FParseFlags; }
    bool wantDetails() const { return (FParseFlags & pfDetails) != 0; }
    bool wantFileType() const { return (FParseFlags & pfFileType) != 0; }
    bool wantFileSize() const { return (FParseFlags & pfFileSize) != 0; }

    /// The caller's bound: no walk reads more than this many bytes from the window's start, so
    /// no file it reports is larger. A parser starts at its own default (none unless it says).
    void setMaxFileSize(uint64_t maxFileSize) { FMaxFileSize = maxFileSize; }
    uint64_t maxFileSize() const { return FMaxFileSize; }

    /// The window's members, then AbsolutePosition (of window offset 0 in the outermost
    /// source), FileSize, FileType (as a number) and ParseFlags.
    void dumpMembers(Log::ObjectDumper& dumper) const override;

protected:
    /// The format walk from window offset 0, reading only through the window. Sets FFileType
    /// as soon as the type is known and FFileSize as soon as (or as far as) the end is known.
    virtual EParseStatus doParse() = 0;
    /// Clears the parser's own results before a walk; must not throw.
    virtual void reset() = 0;

    /// Whether [offset, offset + length) lies inside FLimit.
    bool fits(uint64_t offset, uint64_t length) const { return offset <= FLimit && FLimit - offset >= length; }
    /// The bytes at offset, which must lie inside FLimit; throws Utils::DataAccessError otherwise.
    const uint8_t* readInLimit(uint64_t offset, uint32_t length);
    /// Whether a structure ending at end runs past the caller's bound while the window goes on.
    bool crossesCallersBound(uint64_t end) const { return FLimit < size() && end > FLimit; }

    uint64_t FMaxFileSize = ~uint64_t(0);
    /// What a walk may read: min(window size, FMaxFileSize), set before each doParse.
    uint64_t FLimit = 0;
    uint64_t FFileSize = 0;
    uint64_t FNeededPastEnd = 0;
    EFileType FFileType = ftNone;
    uint32_t FParseFlags = 0;
};

/// The big-endian 64-bit value of the 8 bytes at p.
inline uint64_t loadUInt64BE(const uint8_t* p) { return Utils::readBigEndian64(p); }

} // namespace FileInf
