// ContentRecognition::ContentRecognizerCHM: "Compiled HTML Help": a compiled HTML help file, sized by the
// file length kept in its header section 0.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <cstdint>
#include <memory>

namespace ContentRecognition {

class ContentRecognizerCHM : public ContentRecognizer {
public:
    explicit ContentRecognizerCHM(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionCHM)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerCHM>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override;
};

} // namespace ContentRecognition
