// ContentRecognition::ContentRecognizerPortableNetworkGraphics: "Portable Network Graphics". The file ends
// with its IEND chunk, found by walking the chunks from the signature on.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerPortableNetworkGraphics : public ContentRecognizer {
public:
    explicit ContentRecognizerPortableNetworkGraphics(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionPortableNetworkGraphics)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerPortableNetworkGraphics>(view);
    }

protected:
    /// resOK always; at most one result. A read past the data raises
    /// Utils::DataAccessError.
    ErrorCodes::EResult doAnalyze() override;
};

} // namespace ContentRecognition
