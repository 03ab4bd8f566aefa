// ContentRecognition::ContentRecognizerMPEG: "Motion Picture Experts Group Video". Its format walk is not built
// yet, so it declines every candidate (no result) and the scan passes over the type.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerMPEG : public ContentRecognizer {
public:
    explicit ContentRecognizerMPEG(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionMPEG)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerMPEG>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override { return ErrorCodes::resOK; }
};

} // namespace ContentRecognition
