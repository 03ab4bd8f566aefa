// ContentRecognition::ContentRecognizerMinoltaMRW: "Minolta MRW". The header block and the raw data
// of rows × columns × bits per sample.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerMinoltaMRW : public ContentRecognizer {
public:
    explicit ContentRecognizerMinoltaMRW(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionMinoltaMRW)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerMinoltaMRW>(view);
    }

protected:
    /// resOK always; at most one result. Unreadable bytes of the header raise
    /// Utils::DataAccessError.
    ErrorCodes::EResult doAnalyze() override;
};

} // namespace ContentRecognition
