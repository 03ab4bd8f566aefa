// FileInf::TiffAnalyzer: decides from a parsed TIFF tree which TIFF-based file type the data
// is (TIFF, DNG or a camera raw type) and how many bytes the file occupies from its header.
#pragma once

#include "fileinf/src/FileTypes.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Log {
class ObjectDumper;
}

namespace FileInf {

class TiffParser;

class TiffAnalyzer {
public:
    /// The sizes are worked out in 64 bits; one of 4 GiB or more counts as not found.
    static constexpr uint64_t MaxFileSize = UINT32_MAX;

    /// Runs the whole analysis over a reader whose parse did not fail (not owned; it must
    /// outlive the analyzer).
    explicit TiffAnalyzer(TiffParser& reader);

    bool typeFound() const { return FTypeFound; }
    bool sizeFound() const { return FSizeFound; }
    /// Type and size found: only then does the result count.
    bool isValid() const { return FTypeFound && FSizeFound; }
    EFileType fileType() const { return FFileType; }
    /// Bytes from the TIFF header to the end of the file; below 4 GiB when found.
    uint64_t fileSize() const { return FFileSize; }

    bool findTiffType();
    bool computeFileSize();

    /// The first tag with the id among the root directories' own entries as text (at most 128
    /// bytes, trimmed); empty when missing or unreadable.
    std::string readStringTag(uint16_t tagId) const;
    /// The maker's name as the classification knows it, or "UNHANDLED: " and the lowered text.
    /// Lowered by ASCII rules, whatever the user's locale.
    static std::string normalizeMake(std::string_view make);
    /// The step text of one classification level (0 to 13).
    std::string classificationStep(uint32_t level) const;
    /// The 14 steps joined with "::".
    std::string classificationPath() const;

    const std::string& make() const { return FMake; }
    const std::string& model() const { return FModel; }
    const std::string& software() const { return FSoftware; }
    const std::string& normalizedMake() const { return FNormalizedMake; }
    bool trueTiffHeader() const { return FTrueTIFFHeader; }

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    bool hasRootTag(uint16_t tagId) const;
    uint64_t fileEnd() const;
    void raiseToFileEnd();
    void trailerSearch(uint64_t window);
    bool jpegChain(uint64_t window, uint32_t count);
    void canonStep();
    void phaseOneStep();
    bool cr2Rule();
    bool srfRule();
    bool sonyRule();
    void kdcRule();
    void dcrRule();
    void hasselbladRule();
    void orfRule();
    bool panasonicRule();
    /// Offset and count of the strip with the largest end among the collected directories
    /// with the compression; false when there is none.
    bool largestStrip(uint32_t compression, uint64_t& offset, uint64_t& count) const;

    TiffParser& FReader; // not owned
    bool FTypeFound = false;
    bool FSizeFound = false;
    EFileType FFileType = ftTIFF;
    uint64_t FFileSize = 0;
    bool FTrueTIFFHeader = false;
    std::string FMake;
    std::string FModel;
    std::string FSoftware;
    std::string FNormalizedMake;
    uint64_t FFileEnd = 0; // the reader's fileEnd, computed once
};

} // namespace FileInf
