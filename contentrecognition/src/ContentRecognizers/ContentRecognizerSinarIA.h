// ContentRecognition::ContentRecognizerSinarIA: "Sinar IA". Ends with the last of the entries of
// its directory.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerSinarIA : public ContentRecognizer {
public:
    explicit ContentRecognizerSinarIA(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionSinarIA)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerSinarIA>(view);
    }

protected:
    /// resOK always; at most one result. Unreadable bytes of the header raise
    /// Utils::DataAccessError.
    ErrorCodes::EResult doAnalyze() override;
};

} // namespace ContentRecognition
