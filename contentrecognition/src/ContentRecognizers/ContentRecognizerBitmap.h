// ContentRecognition::ContentRecognizerBitmap: "Windows Bitmap". The size follows
// from the information header: the pixel data offset plus the rows, each padded to four bytes.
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
};

} // namespace ContentRecognition
