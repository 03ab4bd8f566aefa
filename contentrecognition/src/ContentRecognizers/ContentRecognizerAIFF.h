// ContentRecognition::ContentRecognizerAIFF: "AIFF/AIFC Sound". Its format walk is not built
// yet, so it declines every candidate (no result) and the scan passes over the type.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerAIFF : public ContentRecognizer {
public:
    explicit ContentRecognizerAIFF(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionAIFF)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerAIFF>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override { return ErrorCodes::resOK; }
};

} // namespace ContentRecognition
