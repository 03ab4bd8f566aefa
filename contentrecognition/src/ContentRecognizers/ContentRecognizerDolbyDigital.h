// ContentRecognition::ContentRecognizerDolbyDigital: "Dolby Digital", sized by FileInf::AC3Parser: a complete or cut-off walk
// counts, reported as the content type's primary file type.
#pragma once

#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/src/ParserBackedRecognizer.h"
#include "fileinf/src/AC3Parser.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerDolbyDigital : public ParserBackedRecognizer<FileInf::AC3Parser> {
public:
    explicit ContentRecognizerDolbyDigital(Utils::DataView* view)
        : ParserBackedRecognizer(view, &DefinitionDolbyDigital)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerDolbyDigital>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override
    {
        return runParser(FileInf::pfFileSize, aoNotFailed, rtDefinition);
    }
};

} // namespace ContentRecognition
