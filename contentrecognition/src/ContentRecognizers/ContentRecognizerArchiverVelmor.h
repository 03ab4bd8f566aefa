// ContentRecognition::ContentRecognizerArchiverVelmor: "Archived by Velmor". Its format walk is not built
// yet, so it declines every candidate (no result) and the scan passes over the type.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerArchiverVelmor : public ContentRecognizer {
public:
    explicit ContentRecognizerArchiverVelmor(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionArchiverVelmor)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerArchiverVelmor>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override { return ErrorCodes::resOK; }
};

} // namespace ContentRecognition
