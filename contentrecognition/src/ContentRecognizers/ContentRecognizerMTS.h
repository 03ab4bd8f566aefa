// ContentRecognition::ContentRecognizerMTS: "MPEG Transport Stream": an MPEG transport stream of 188 to
// 207-byte packets, sized by counting its sync bytes.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <cstdint>
#include <memory>

namespace ContentRecognition {

class ContentRecognizerMTS : public ContentRecognizer {
public:
    explicit ContentRecognizerMTS(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionMTS)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerMTS>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override;
};

} // namespace ContentRecognition
