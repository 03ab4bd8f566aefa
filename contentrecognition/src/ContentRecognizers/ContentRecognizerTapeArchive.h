// ContentRecognition::ContentRecognizerTapeArchive: "Tape Archive": a tape archive, sized by its chain of
// member headers.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <cstdint>
#include <memory>

namespace ContentRecognition {

class ContentRecognizerTapeArchive : public ContentRecognizer {
public:
    explicit ContentRecognizerTapeArchive(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionTapeArchive)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerTapeArchive>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override;
};

} // namespace ContentRecognition
