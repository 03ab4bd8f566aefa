// ContentRecognition::ContentRecognizerQuickTime: "QuickTime". Its format walk is not built
// yet, so it declines every candidate (no result) and the scan passes over the type.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerQuickTime : public ContentRecognizer {
public:
    explicit ContentRecognizerQuickTime(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionQuickTime)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerQuickTime>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override { return ErrorCodes::resOK; }
};

} // namespace ContentRecognition
