// ContentRecognition::ContentRecognizerFoveonX3F: "Foveon X3F". Its format walk is not built
// yet, so it declines every candidate (no result) and the scan passes over the type.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerFoveonX3F : public ContentRecognizer {
public:
    explicit ContentRecognizerFoveonX3F(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionFoveonX3F)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerFoveonX3F>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override { return ErrorCodes::resOK; }
};

} // namespace ContentRecognition
