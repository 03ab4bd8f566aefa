// ContentRecognition::ContentRecognizerAppleQuickTake: "Apple QuickTake". The QuickTake parser finds the
// size.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerAppleQuickTake : public ContentRecognizer {
public:
    explicit ContentRecognizerAppleQuickTake(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionAppleQuickTake)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerAppleQuickTake>(view);
    }

protected:
    /// resOK always; at most one result. Unreadable bytes of the header raise
    /// Utils::DataAccessError.
    ErrorCodes::EResult doAnalyze() override;
};

} // namespace ContentRecognition
