// ContentRecognition::ContentRecognizerMPEG3: "Moving Picture Experts Group 3 Audio". Its format walk is not built
// yet, so it declines every candidate (no result) and the scan passes over the type.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerMPEG3 : public ContentRecognizer {
public:
    explicit ContentRecognizerMPEG3(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionMPEG3)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerMPEG3>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override { return ErrorCodes::resOK; }
};

} // namespace ContentRecognition
