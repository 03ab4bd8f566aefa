// ContentRecognition::ContentRecognizerMXF: "MXF Video", sized by FileInf::MXFParser: a complete or cut-off walk
// counts, reported as the content type's primary file type.
#pragma once

#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/src/ParserBackedRecognizer.h"
#include "fileinf/src/MXFParser.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerMXF : public ParserBackedRecognizer<FileInf::MXFParser> {
public:
    explicit ContentRecognizerMXF(Utils::DataView* view)
        : ParserBackedRecognizer(view, &DefinitionMXF)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerMXF>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override
    {
        return runParser(FileInf::pfFileSize, aoNotFailed, rtDefinition);
    }
};

} // namespace ContentRecognition
