// ContentRecognition::ContentRecognizerRedcode: "Redcode", sized by FileInf::R3DParser: a complete or cut-off walk
// counts, reported as the type the parser decided.
#pragma once

#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/src/ParserBackedRecognizer.h"
#include "fileinf/src/R3DParser.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerRedcode : public ParserBackedRecognizer<FileInf::R3DParser> {
public:
    explicit ContentRecognizerRedcode(Utils::DataView* view)
        : ParserBackedRecognizer(view, &DefinitionRedcode)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerRedcode>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override
    {
        return runParser(FileInf::pfFileSize | FileInf::pfFileType, aoNotFailed, rtParser);
    }
};

} // namespace ContentRecognition
