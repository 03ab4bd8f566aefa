// ContentRecognition::ContentRecognizerScratch1: "Scratch1": a Scratch 1.x project, sized by walking the
// fields of its object stream.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <cstdint>
#include <memory>

namespace ContentRecognition {

class ContentRecognizerScratch1 : public ContentRecognizer {
public:
    explicit ContentRecognizerScratch1(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionScratch1)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerScratch1>(view);
    }

    /// Walks one field at the position (moved past it) with its nested fields; false when it
    /// or a nested field is invalid, or the nesting is deeper than MaxNesting.
    bool skipField(uint64_t& position, uint32_t depth = 0);

    /// Field nesting deeper than this fails the walk.
    static constexpr uint32_t MaxNesting = 32;

protected:
    ErrorCodes::EResult doAnalyze() override;
};

} // namespace ContentRecognition
