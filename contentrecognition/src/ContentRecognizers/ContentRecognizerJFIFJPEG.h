// ContentRecognition::ContentRecognizerJFIFJPEG: "JFIF JPEG". A JPEG that opens with a JFIF APP0
// segment not directly followed by Exif; the end by the marker walk.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerJFIFJPEG : public ContentRecognizer {
public:
    explicit ContentRecognizerJFIFJPEG(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionJFIFJPEG)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerJFIFJPEG>(view);
    }

protected:
    /// resOK always; at most one result. Unreadable bytes of the header raise
    /// Utils::DataAccessError.
    ErrorCodes::EResult doAnalyze() override;
};

} // namespace ContentRecognition
