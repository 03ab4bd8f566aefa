// ContentRecognition::ContentRecognizerAIFF: "AIFF/AIFC Sound", sized by FileInf::AIFFParser: a complete or cut-off walk
// counts, reported as the type the parser decided.
#pragma once

#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/src/ParserBackedRecognizer.h"
#include "fileinf/src/AIFFParser.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerAIFF : public ParserBackedRecognizer<FileInf::AIFFParser> {
public:
    explicit ContentRecognizerAIFF(Utils::DataView* view)
        : ParserBackedRecognizer(view, &DefinitionAIFF)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerAIFF>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override
    {
        return runParser(FileInf::pfFileSize | FileInf::pfFileType, aoNotFailed, rtParser);
    }
};

} // namespace ContentRecognition
