// ContentRecognition::ContentRecognizerSyntheticmusicMobileApplicationFormat: "Synthetic-music Mobile
// Application Format": a SMAF file ("MMMD"), sized by its length field.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <cstdint>
#include <memory>

namespace ContentRecognition {

// Ties the SMAF definition to a recognizer that create() hands out as its base type. doAnalyze()
// reads only the first eight bytes and adds at most one result, under the definition's primary
// file type.
class ContentRecognizerSyntheticmusicMobileApplicationFormat : public ContentRecognizer {
public:
    explicit ContentRecognizerSyntheticmusicMobileApplicationFormat(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionSyntheticmusicMobileApplicationFormat)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerSyntheticmusicMobileApplicationFormat>(view);
    }

protected:
    // Returns resOK even when the length is too large; only the absent result shows it.
    ErrorCodes::EResult doAnalyze() override;
};

} // namespace ContentRecognition
