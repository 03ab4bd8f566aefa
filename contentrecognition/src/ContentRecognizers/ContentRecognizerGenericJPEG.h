// ContentRecognition::ContentRecognizerGenericJPEG: "Generic JPEG". Any other JPEG whose first segment is
// DHT or an application segment; it ends at the first EOI after the application segments.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerGenericJPEG : public ContentRecognizer {
public:
    explicit ContentRecognizerGenericJPEG(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionGenericJPEG)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerGenericJPEG>(view);
    }

protected:
    /// resOK always; at most one result. Unreadable bytes of the header raise
    /// Utils::DataAccessError.
    ErrorCodes::EResult doAnalyze() override;
};

} // namespace ContentRecognition
