// ContentRecognition::ContentRecognizerFoveonX3F: "Foveon X3F". Ends with its section directory,
// found by its "SECd" mark and the pointer to it that closes the file.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerFoveonX3F : public ContentRecognizer {
public:
    explicit ContentRecognizerFoveonX3F(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionFoveonX3F)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerFoveonX3F>(view);
    }

protected:
    /// resOK always; at most one result. Unreadable bytes of the header raise
    /// Utils::DataAccessError.
    ErrorCodes::EResult doAnalyze() override;
};

} // namespace ContentRecognition
