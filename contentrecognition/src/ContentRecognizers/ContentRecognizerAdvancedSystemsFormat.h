// ContentRecognition::ContentRecognizerAdvancedSystemsFormat: "Advanced Systems Format", sized by FileInf::ASFParser: a complete or cut-off walk
// counts, reported as the type the parser decided.
#pragma once

#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/src/ParserBackedRecognizer.h"
#include "fileinf/src/ASFParser.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerAdvancedSystemsFormat : public ParserBackedRecognizer<FileInf::ASFParser> {
public:
    explicit ContentRecognizerAdvancedSystemsFormat(Utils::DataView* view)
        : ParserBackedRecognizer(view, &DefinitionAdvancedSystemsFormat)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerAdvancedSystemsFormat>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override
    {
        return runParser(FileInf::pfFileSize | FileInf::pfFileType, aoNotFailed, rtParser);
    }
};

} // namespace ContentRecognition
