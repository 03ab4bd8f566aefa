// ContentRecognition::ContentRecognizerMagicLantern: "MagicLantern", sized by FileInf::MLVParser: a complete or cut-off walk
// counts, reported as the content type's primary file type.
#pragma once

#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/src/ParserBackedRecognizer.h"
#include "fileinf/src/MLVParser.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerMagicLantern : public ParserBackedRecognizer<FileInf::MLVParser> {
public:
    explicit ContentRecognizerMagicLantern(Utils::DataView* view)
        : ParserBackedRecognizer(view, &DefinitionMagicLantern)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerMagicLantern>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override
    {
        return runParser(FileInf::pfFileSize | FileInf::pfFileType, aoNotFailed, rtDefinition);
    }
};

} // namespace ContentRecognition
