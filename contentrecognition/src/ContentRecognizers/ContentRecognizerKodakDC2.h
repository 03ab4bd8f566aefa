// ContentRecognition::ContentRecognizerKodakDC2: "Kodak DC2". Its format walk is not built
// yet, so it declines every candidate (no result) and the scan passes over the type.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerKodakDC2 : public ContentRecognizer {
public:
    explicit ContentRecognizerKodakDC2(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionKodakDC2)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerKodakDC2>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override { return ErrorCodes::resOK; }
};

} // namespace ContentRecognition
