// ContentRecognition::ContentRecognizerCanonCRW: "Canon CRW". A CIFF heap file: it ends with
// the table of its root heap, found after the maker's name by the table's own shape.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <cstdint>
#include <memory>

namespace ContentRecognition {

class ContentRecognizerCanonCRW : public ContentRecognizer {
public:
    /// Positions tested for each of the two table ends.
    static constexpr uint64_t TableSearchLength = 24576;

    explicit ContentRecognizerCanonCRW(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionCanonCRW)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerCanonCRW>(view);
    }

    /// Whether the four bytes at the position close a heap table of the root heap: they hold
    /// the table's offset in the heap, the table ends right there, and at least two of its
    /// entries point at raw data, a picture, a thumbnail or the image properties. Reads raise
    /// Utils::DataAccessError.
    bool isTableEnd(uint64_t position);

    bool FBigEndian = false; // the file's first byte is "M"
    uint32_t FHeaderLength = 0; // where the root heap starts

protected:
    /// resOK always; at most one result. Unreadable bytes raise Utils::DataAccessError, but
    /// for the search of the second table end.
    ErrorCodes::EResult doAnalyze() override;

private:
    uint16_t read16(uint64_t offset);
    uint32_t read32(uint64_t offset);
};

} // namespace ContentRecognition
