// ContentRecognition::ContentRecognizerGraphicsInterchangeFormat: "Graphics Interchange Format". The file
// ends at its trailer, found by walking the blocks behind the screen descriptor.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerGraphicsInterchangeFormat : public ContentRecognizer {
public:
    explicit ContentRecognizerGraphicsInterchangeFormat(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionGraphicsInterchangeFormat)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerGraphicsInterchangeFormat>(view);
    }

    /// Only the six-byte signature test ("GIF87a" or "GIF89a"), so that collecting candidates
    /// stays cheap; it adds no result and leaves the walk to analyzeResult. A short view raises
    /// Utils::DataAccessError.
    bool analyze() override;

protected:
    /// resOK always; at most one result. A read past the data raises
    /// Utils::DataAccessError.
    ErrorCodes::EResult doAnalyze() override;
};

} // namespace ContentRecognition
