// ContentRecognition::ContentRecognizerFLV: "Adobe FLV Video", sized by FileInf::FLVParser: a complete or cut-off walk
// counts, reported as the type the parser decided.
#pragma once

#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/src/ParserBackedRecognizer.h"
#include "fileinf/src/FLVParser.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerFLV : public ParserBackedRecognizer<FileInf::FLVParser> {
public:
    explicit ContentRecognizerFLV(Utils::DataView* view)
        : ParserBackedRecognizer(view, &DefinitionFLV)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerFLV>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override
    {
        return runParser(FileInf::pfFileSize | FileInf::pfFileType, aoNotFailed, rtParser);
    }
};

} // namespace ContentRecognition
