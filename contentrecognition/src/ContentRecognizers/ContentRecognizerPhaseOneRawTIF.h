// ContentRecognition::ContentRecognizerPhaseOneRawTIF: "Phase One Raw". A raw file that ends with its
// directory, whose place the header gives.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerPhaseOneRawTIF : public ContentRecognizer {
public:
    explicit ContentRecognizerPhaseOneRawTIF(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionPhaseOneRawTIF)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerPhaseOneRawTIF>(view);
    }

protected:
    /// resOK always; at most one result. Unreadable bytes of the header raise
    /// Utils::DataAccessError.
    ErrorCodes::EResult doAnalyze() override;
};

} // namespace ContentRecognition
