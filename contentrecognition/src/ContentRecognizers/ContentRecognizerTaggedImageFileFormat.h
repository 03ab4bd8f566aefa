// ContentRecognition::ContentRecognizerTaggedImageFileFormat: "Tagged Image File Format". TIFF files and the
// raw formats built on TIFF; the TIFF reader and the raw classifier decide the type and the size.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerTaggedImageFileFormat : public ContentRecognizer {
public:
    explicit ContentRecognizerTaggedImageFileFormat(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionTaggedImageFileFormat)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerTaggedImageFileFormat>(view);
    }

protected:
    /// resOK always; at most one result. Unreadable bytes of the header raise
    /// Utils::DataAccessError.
    ErrorCodes::EResult doAnalyze() override;
};

} // namespace ContentRecognition
