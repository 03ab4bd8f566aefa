// ContentRecognition::ContentRecognizerDigitalSpeechStandard: "Digital Speech Standard", sized by FileInf::DSSParser: a complete or cut-off walk
// counts, reported as the type the parser decided.
#pragma once

#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/src/ParserBackedRecognizer.h"
#include "fileinf/src/DSSParser.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerDigitalSpeechStandard : public ParserBackedRecognizer<FileInf::DSSParser> {
public:
    explicit ContentRecognizerDigitalSpeechStandard(Utils::DataView* view)
        : ParserBackedRecognizer(view, &DefinitionDigitalSpeechStandard)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerDigitalSpeechStandard>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override
    {
        return runParser(FileInf::pfFileSize | FileInf::pfFileType, aoNotFailed, rtParser);
    }
};

} // namespace ContentRecognition
