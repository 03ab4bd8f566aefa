// ContentRecognition::ContentRecognizerResourceInterchangeFileFormat: "Resource Interchange File Format": a
// RIFF or RIFX form, sized by its length field and typed by its form type.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <cstdint>
#include <memory>

namespace ContentRecognition {

class ContentRecognizerResourceInterchangeFileFormat : public ContentRecognizer {
public:
    explicit ContentRecognizerResourceInterchangeFileFormat(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionResourceInterchangeFileFormat)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerResourceInterchangeFileFormat>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override;
};

} // namespace ContentRecognition
