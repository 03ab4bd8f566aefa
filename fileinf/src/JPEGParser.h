// FileInf::JPEGParser: walks the marker structure of a JPEG file (one picture or several
// pictures back to back) to find where it ends, which JPEG type it is, the frame size of its
// first picture and where its JFIF, Exif and MPF segments lie.
#pragma once

#include "fileinf/src/Parser.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace FileInf {

class JPEGParser : public Parser {
public:
    /// The walk reads nothing at or beyond this distance from the window start unless the
    /// caller sets another bound (a JPEG file is followed for at most 4 GiB).
    static constexpr uint64_t DefaultMaxFileSize = uint64_t(1) << 32;

    /// The window [begin, end) of the view (not owned); the SOI check is on.
    JPEGParser(Utils::DataView& view, uint64_t begin, uint64_t end);

    /// Whether the window must start with an SOI marker (on after construction).
    bool requiresSOI() const { return (FOptions & OptionRequireSOI) != 0; }
    /// For a window that starts at the first marker after the SOI: an SOI met there is then
    /// an unexpected marker.
    void disableSOICheck() { FOptions &= ~OptionRequireSOI; }
    void enableSOICheck() { FOptions |= OptionRequireSOI; }

    // The caller's bound, Parser::setMaxFileSize: the farthest the walk may read from the window
    // start: it reads nothing at or beyond min(window size, this bound) and treats the bound like
    // the window's end. Callers that know a largest plausible size (a content type's maximum) pass
    // it here.

    /// Results of the last parse; frame values and segment positions are those of the first
    /// picture, and a segment position of 0 means that there is no such segment.
    uint32_t width() const { return FWidth; }
    uint32_t height() const { return FHeight; }
    uint32_t bitsPerPixel() const { return FBitsPerPixel; }
    uint64_t exifOffset() const { return FExifOffset; }
    uint64_t jfifOffset() const { return FJFIFOffset; }
    uint64_t mpfOffset() const { return FMPFOffset; }
    /// The end of the first picture (just past its EOI), whatever pictures follow it directly;
    /// 0 when its EOI was not reached.
    uint64_t firstPictureSize() const { return FFirstPictureSize; }
    /// After a walk that ended partial or failed: whether the data ended inside a picture's entropy-coded
    /// data (not at the caller's size bound) that still showed itself, by a stuffed byte or a
    /// restart marker, in its last 64 KiB: a picture the source ends inside, not one whose end
    /// was overwritten by blank space (which holds no 0xFF).
    bool endsInsideScanData() const
    {
        constexpr uint64_t Evidence = 65536;
        return FScanRunsToEnd && FLimit == size() && FLimit - std::min(FLimit, FLastScanMark) <= Evidence;
    }

    /// After a walk that did not end complete: where it stopped, at the bytes that were no
    /// marker or the segment that ran past the data; meaningless where the data ended inside
    /// the entropy-coded data (endedInScanData).
    uint64_t stoppedAt() const { return FPosition; }
    /// Whether the walk's last stop was the data ending inside a picture's entropy-coded data.
    bool endedInScanData() const { return FScanRunsToEnd; }

    /// Walks that did not fail made by every JPEG parser of the process, for the tests and
    /// benchmarks that see each picture walked once per scan.
    static uint64_t pictureWalks();

    /// True for the codes that can follow 0xFF as a marker: 0xC0 to 0xFE except 0xC8.
    static bool isValidMarker(uint8_t code);
    /// The marker's name for log lines, as "SOF2 (C2)"; "??? (C8)" for codes that are no
    /// marker.
    static std::string markerName(uint8_t code);

protected:
    EParseStatus doParse() override;
    void reset() override;

private:
    static constexpr uint32_t OptionRequireSOI = 1;

    /// The marker code at FPosition after any fill bytes, with FPosition left on the 0xFF
    /// before the code; false when the bytes there are no marker.
    bool readMarker(uint8_t& code);
    /// The first offset at or after offset (which holds 0xFF) that does not hold 0xFF, or the
    /// first offset that cannot be read.
    uint64_t endOfFillBytes(uint64_t offset);
    void skipSegment();
    /// Passes the entropy-coded data after a scan header; false when the data ends first.
    bool skipScan();
    /// skipScan's answer where the data ends inside the entropy-coded data: false, noted.
    bool scanRanToEnd();
    /// Whether the four bytes after the segment's length are the identifier's first four.
    bool hasIdentifier(const char* identifier);

    uint32_t FOptions = OptionRequireSOI;
    uint64_t FPosition = 0;
    uint32_t FWidth = 0;
    uint32_t FHeight = 0;
    uint32_t FBitsPerPixel = 0;
    uint64_t FExifOffset = 0;
    uint64_t FJFIFOffset = 0;
    uint64_t FMPFOffset = 0;
    uint64_t FFirstPictureSize = 0;
    bool FContinuedPicture = false;
    bool FScanRunsToEnd = false;
    uint64_t FLastScanMark = 0;
};

} // namespace FileInf
