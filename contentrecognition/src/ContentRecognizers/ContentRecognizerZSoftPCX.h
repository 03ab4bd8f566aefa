// ContentRecognition::ContentRecognizerZSoftPCX: "ZSoft PCX". The file ends where the
// run-length data of all planes and lines is decoded, plus a 256-colour palette behind it.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerZSoftPCX : public ContentRecognizer {
public:
    explicit ContentRecognizerZSoftPCX(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionZSoftPCX)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerZSoftPCX>(view);
    }

protected:
    /// resOK always; at most one result. A read past the data raises
    /// Utils::DataAccessError.
    ErrorCodes::EResult doAnalyze() override;
};

} // namespace ContentRecognition
