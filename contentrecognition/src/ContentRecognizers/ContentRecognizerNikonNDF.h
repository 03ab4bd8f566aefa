// ContentRecognition::ContentRecognizerNikonNDF: "Nikon NDF". Ends with the EOI of its picture.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerNikonNDF : public ContentRecognizer {
public:
    explicit ContentRecognizerNikonNDF(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionNikonNDF)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerNikonNDF>(view);
    }

protected:
    /// resOK always; at most one result. Unreadable bytes of the header raise
    /// Utils::DataAccessError.
    ErrorCodes::EResult doAnalyze() override;
};

} // namespace ContentRecognition
