// ContentRecognition::ContentRecognizerPanasonicRAW: "Panasonic/Leica Raw". The TIFF-structured Panasonic and
// Leica raw files, as the raw classifier identifies them.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerPanasonicRAW : public ContentRecognizer {
public:
    explicit ContentRecognizerPanasonicRAW(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionPanasonicRAW)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerPanasonicRAW>(view);
    }

protected:
    /// resOK always; at most one result. Unreadable bytes of the header raise
    /// Utils::DataAccessError.
    ErrorCodes::EResult doAnalyze() override;
};

} // namespace ContentRecognition
