// ContentRecognition::ContentRecognizerGraphicsInterchangeFormat: "Graphics Interchange Format". Its format walk is not built
// yet, so it declines every candidate (no result) and the scan passes over the type.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerGraphicsInterchangeFormat : public ContentRecognizer {
public:
    explicit ContentRecognizerGraphicsInterchangeFormat(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionGraphicsInterchangeFormat)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerGraphicsInterchangeFormat>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override { return ErrorCodes::resOK; }
};

} // namespace ContentRecognition
