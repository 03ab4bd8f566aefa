// ContentRecognition::ContentRecognizerOGG: "OGG Container", sized by FileInf::OGGParser: a complete or cut-off walk
// counts, reported as the content type's primary file type.
#pragma once

#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/src/ParserBackedRecognizer.h"
#include "fileinf/src/OGGParser.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerOGG : public ParserBackedRecognizer<FileInf::OGGParser> {
public:
    explicit ContentRecognizerOGG(Utils::DataView* view)
        : ParserBackedRecognizer(view, &DefinitionOGG)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerOGG>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override
    {
        return runParser(FileInf::pfFileSize, aoNotFailed, rtDefinition);
    }
};

} // namespace ContentRecognition
