// ContentRecognition::ContentRecognizerPaintShopPro: "Paint Shop Pro Image". FileInf::PSPParser walks the
// block list to the end of the picture.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerPaintShopPro : public ContentRecognizer {
public:
    explicit ContentRecognizerPaintShopPro(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionPaintShopPro)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerPaintShopPro>(view);
    }

protected:
    /// resOK always; at most one result. A failed parse adds none.
    ErrorCodes::EResult doAnalyze() override;
};

} // namespace ContentRecognition
