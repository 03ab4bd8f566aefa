// ContentRecognition::ContentRecognizerPhotoShopData: "PhotoShop Data". The size follows from the
// three section lengths and the image data: raw, or run-length with a table of row lengths.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerPhotoShopData : public ContentRecognizer {
public:
    explicit ContentRecognizerPhotoShopData(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionPhotoShopData)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerPhotoShopData>(view);
    }

protected:
    /// resOK always; at most one result. A read past the data raises
    /// Utils::DataAccessError.
    ErrorCodes::EResult doAnalyze() override;
};

} // namespace ContentRecognition
