// ContentRecognition::ContentRecognizerOlympusORF: "Olympus ORF LSB". The TIFF-structured Olympus raw
// files, as the raw classifier identifies them.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerOlympusORF : public ContentRecognizer {
public:
    explicit ContentRecognizerOlympusORF(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionOlympusORF)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerOlympusORF>(view);
    }

protected:
    /// resOK always; at most one result. Unreadable bytes of the header raise
    /// Utils::DataAccessError.
    ErrorCodes::EResult doAnalyze() override;
};

} // namespace ContentRecognition
