// ContentRecognition::ContentRecognizerBitmap: "Windows Bitmap". The size follows
// from the information header: the pixel data offset plus the rows, each padded to four bytes,
// or the end of a colour profile stored after them.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerBitmap : public ContentRecognizer {
public:
    explicit ContentRecognizerBitmap(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionBitmap)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerBitmap>(view);
    }

protected:
    /// resOK always; at most one result. Unreadable header bytes raise
    /// Utils::DataAccessError.
    ErrorCodes::EResult doAnalyze() override;

private:
    /// Whether an ICC profile header can be read at the offset.
    bool isColourProfile(uint64_t offset);
};

} // namespace ContentRecognition
