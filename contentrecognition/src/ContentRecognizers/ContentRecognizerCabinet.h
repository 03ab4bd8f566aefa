// ContentRecognition::ContentRecognizerCabinet: "Microsoft Cabinet": a cabinet archive, sized by the cabinet
// length in its header.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <cstdint>
#include <memory>

namespace ContentRecognition {

class ContentRecognizerCabinet : public ContentRecognizer {
public:
    explicit ContentRecognizerCabinet(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionCabinet)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerCabinet>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override;
};

} // namespace ContentRecognition
