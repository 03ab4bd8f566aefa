// ContentRecognition::ContentRecognizerAMR: "Adaptive Multi-Rate", sized by FileInf::AMRParser: a complete or cut-off walk
// counts, reported as the content type's primary file type.
#pragma once

#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/src/ParserBackedRecognizer.h"
#include "fileinf/src/AMRParser.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerAMR : public ParserBackedRecognizer<FileInf::AMRParser> {
public:
    explicit ContentRecognizerAMR(Utils::DataView* view)
        : ParserBackedRecognizer(view, &DefinitionAMR)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerAMR>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override
    {
        return runParser(FileInf::pfFileSize, aoNotFailed, rtDefinition);
    }
};

} // namespace ContentRecognition
