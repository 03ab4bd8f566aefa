// ContentRecognition::ContentRecognizerAdobeDirectorCompressedResource: "Adobe Director Compressed Resource":
// an Adobe Director compressed resource ("XFIR"), sized by its length field.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <cstdint>
#include <memory>

namespace ContentRecognition {

class ContentRecognizerAdobeDirectorCompressedResource : public ContentRecognizer {
public:
    explicit ContentRecognizerAdobeDirectorCompressedResource(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionAdobeDirectorCompressedResource)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerAdobeDirectorCompressedResource>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override;
};

} // namespace ContentRecognition
