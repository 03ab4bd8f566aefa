// ContentRecognition::ContentRecognizerArchiverVelmor: "Archived by Velmor", sized by FileInf::ARJParser: a complete or cut-off walk
// counts, reported as the content type's primary file type.
#pragma once

#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/src/ParserBackedRecognizer.h"
#include "fileinf/src/ARJParser.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerArchiverVelmor : public ParserBackedRecognizer<FileInf::ARJParser> {
public:
    explicit ContentRecognizerArchiverVelmor(Utils::DataView* view)
        : ParserBackedRecognizer(view, &DefinitionArchiverVelmor)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerArchiverVelmor>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override
    {
        return runParser(FileInf::pfFileSize, aoNotFailed, rtDefinition);
    }
};

} // namespace ContentRecognition
