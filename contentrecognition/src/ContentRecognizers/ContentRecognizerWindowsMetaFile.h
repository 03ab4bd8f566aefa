// ContentRecognition::ContentRecognizerWindowsMetaFile: "Windows MetaFile". FileInf::WMFParser takes the size
// from the header of a placeable or an enhanced metafile; both are reported as a metafile, the
// exact type is settled when the recovered file is identified.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerWindowsMetaFile : public ContentRecognizer {
public:
    explicit ContentRecognizerWindowsMetaFile(Utils::DataView* view)
        : ContentRecognizer(view, &DefinitionWindowsMetaFile)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerWindowsMetaFile>(view);
    }

protected:
    /// resOK always; at most one result. A failed parse adds none.
    ErrorCodes::EResult doAnalyze() override;
};

} // namespace ContentRecognition
