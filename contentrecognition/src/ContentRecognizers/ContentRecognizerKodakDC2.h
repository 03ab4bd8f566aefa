// ContentRecognition::ContentRecognizerKodakDC2: "Kodak DC2". The size stands in the header.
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
    /// resOK always; at most one result. Unreadable bytes of the header raise
    /// Utils::DataAccessError.
    ErrorCodes::EResult doAnalyze() override;
};

} // namespace ContentRecognition
