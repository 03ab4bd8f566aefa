// ContentRecognition::ContentRecognizerRTF: "Rich Text Format": an RTF document, sized by the balance of its
// braces.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <cstdint>
#include <memory>

namespace ContentRecognition {

class ContentRecognizerRTF : public ContentRecognizer {
public:
    explicit ContentRecognizerRTF(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionRTF)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerRTF>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override;
};

} // namespace ContentRecognition
