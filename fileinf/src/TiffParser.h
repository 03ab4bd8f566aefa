// FileInf::TiffParser: reads TIFF-organised data that starts at an offset of a data view (TIFF
// files, raw files built on TIFF, Exif and MPF segments) into a tree of files, directories
// and entries. The reader is itself a view whose offset 0 is the TIFF header, so positions are
// those the format counts.
#pragma once

#include "fileinf/src/EByteOrder.h"
#include "fileinf/src/ETiffSignature.h"
#include "fileinf/src/Parser.h"
#include "fileinf/src/TiffFile.h"

#include "foundation/src/Utils/DataView.h"

#include <cstdint>
#include <memory>
#include <set>

namespace FileInf {

class TiffIFD;
class TiffNode;
class TiffTag;

class TiffParser : public Utils::DataView {
public:
    /// Maker notes and embedded Exif data are read by nested readers; deeper nesting is not
    /// followed, and neither is a nested reader that would start where an enclosing one does.
    static constexpr uint32_t MaxNestedReaders = 8;
    /// Directory levels below the first one, counted across nested readers.
    static constexpr uint32_t MaxIFDDepth = 32;

    /// The TIFF data at `start` of the view (not owned; it must outlive the reader).
    TiffParser(Utils::DataView& view, uint64_t start);
    ~TiffParser() override;

    /// Clears, reads the header and the directories. Never throws.
    EParseStatus parse();
    bool readHeader(ETiffSignature& signature, EByteOrder& byteOrder, uint32_t& firstIFDOffset);
    /// Builds the tree from the first directory without reading a header.
    EParseStatus readFile(ETiffSignature signature, EByteOrder byteOrder, uint32_t firstIFDOffset);

    EParseStatus readIFD(TiffIFD& ifd);
    bool looksLikeIFD(uint64_t offset, EByteOrder byteOrder);
    EParseStatus parseIFDLinkedList(
        uint64_t offset, TiffNode& parent, EByteOrder byteOrder, bool followLinks, bool checkFirst);
    /// 1 when any sub-structure of the directory's entries parsed only partly or not at all.
    uint32_t parseIFDTags(TiffIFD& ifd);
    EParseStatus parseIFDPointerTag(TiffTag& tag, bool check);
    EParseStatus parseExifJPEGTag(TiffTag& tag);
    EParseStatus parseExifMakerNoteTagIFDs(TiffTag& tag);
    /// The dispatch of one entry as parseIFDTags does it.
    EParseStatus parseTagStructures(TiffTag& tag);
    /// A complete TIFF structure in the entry's out-of-line value, moved below the entry.
    EParseStatus parseEmbeddedTiffTag(TiffTag& tag);

    // Ends of the parsed data, in this reader's positions.
    uint64_t stripEnd();
    uint64_t tileEnd();
    uint64_t jpegInterchangeEnd();
    uint64_t dataEnd();
    uint64_t structureEnd() const;
    uint64_t fileEnd();

    /// Deletes the tree, forgets the byte order and the directories seen.
    void clear();

    TiffFile* file() const { return FFile.get(); }
    EByteOrder byteOrder() const { return FByteOrder; }
    bool isLittleEndian() const { return FByteOrder == boLSB; }
    uint64_t startOfFileOffset() const { return FStartOfFileOffset; }
    /// The largest position at which a terminating link of 0 was read; 0 when none.
    uint64_t lastLinkOffset() const { return FLastLinkOffset; }

    // The view over the parent from the start offset.
    uint64_t absolutePosition(uint64_t offset) const override;
    void hint(uint64_t offset) override;
    uint32_t blockSize() const override;
    uint64_t blockCount() const override;
    uint32_t maxSpan() const override;
    uint64_t spanStart(uint64_t offset) const override;
    const uint8_t* data(uint64_t offset, uint32_t length) override;

    void dumpMembers(Log::ObjectDumper& dumper) const override;

private:
    /// A reader for a structure at `start` of this reader, or null when nesting must stop.
    std::unique_ptr<TiffParser> nestedReader(uint64_t start);
    /// Moves a nested reader's root below the tag, its base grown by start.
    void adoptRoot(TiffParser& nested, TiffTag& tag, uint64_t start);
    /// Parses the structure at `start` with a nested reader and puts its root below the tag;
    /// psFailed, with nothing adopted, when nesting stops there or the parse fails.
    EParseStatus parseNested(TiffTag& tag, uint64_t start);
    uint64_t rangeEnd(uint16_t offsetsTagId, uint16_t countsTagId, bool sameType);
    /// How many elements of the value lie inside the data.
    uint64_t readableElements(const TiffTag& tag) const;

    Utils::DataView& FView; // not owned
    uint64_t FStartOfFileOffset;
    EByteOrder FByteOrder = boUnknown;
    std::unique_ptr<TiffFile> FFile;
    std::set<uint64_t> FSeenIFDs;
    uint64_t FLastLinkOffset = 0;

    const TiffParser* FEnclosing = nullptr; // not owned; the reader this one is nested in
    uint64_t FAbsoluteStart; // the start in the outermost reader's parent view
    uint32_t FNesting = 0;
    uint32_t FIFDDepth = 0;
};

} // namespace FileInf
