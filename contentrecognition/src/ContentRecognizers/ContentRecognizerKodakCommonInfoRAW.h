// ContentRecognition::ContentRecognizerKodakCommonInfoRAW: "Kodak CommonInfo RAW". The size from the header's
// length and the picture's dimensions.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerKodakCommonInfoRAW : public ContentRecognizer {
public:
    explicit ContentRecognizerKodakCommonInfoRAW(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionKodakCommonInfoRAW)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerKodakCommonInfoRAW>(view);
    }

protected:
    /// resOK always; at most one result. Unreadable bytes of the header raise
    /// Utils::DataAccessError.
    ErrorCodes::EResult doAnalyze() override;
};

} // namespace ContentRecognition
