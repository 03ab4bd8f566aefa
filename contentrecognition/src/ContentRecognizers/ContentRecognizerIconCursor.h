// ContentRecognition::ContentRecognizerIconCursor: "Windows Icon And Cursor". FileInf::ICOParser finds the
// end of the farthest image and whether it is an icon or a cursor.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerIconCursor : public ContentRecognizer {
public:
    explicit ContentRecognizerIconCursor(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionIconCursor)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerIconCursor>(view);
    }

protected:
    /// resOK always; at most one result. A failed parse adds none.
    ErrorCodes::EResult doAnalyze() override;
};

} // namespace ContentRecognition
