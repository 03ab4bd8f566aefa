// ContentRecognition::ContentRecognizerFujifilmRAF: "Fujifilm RAF". The size from the raw data's offset
// and length in the header.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerFujifilmRAF : public ContentRecognizer {
public:
    explicit ContentRecognizerFujifilmRAF(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionFujifilmRAF)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerFujifilmRAF>(view);
    }

protected:
    /// resOK always; at most one result. Unreadable bytes of the header raise
    /// Utils::DataAccessError.
    ErrorCodes::EResult doAnalyze() override;
};

} // namespace ContentRecognition
