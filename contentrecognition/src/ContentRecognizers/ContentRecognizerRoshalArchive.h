// ContentRecognition::ContentRecognizerRoshalArchive: "Roshal Archive", sized by FileInf::RARParser: a complete or cut-off walk
// counts, reported as the content type's primary file type.
#pragma once

#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/src/ParserBackedRecognizer.h"
#include "fileinf/src/RARParser.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerRoshalArchive : public ParserBackedRecognizer<FileInf::RARParser> {
public:
    explicit ContentRecognizerRoshalArchive(Utils::DataView* view)
        : ParserBackedRecognizer(view, &DefinitionRoshalArchive)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerRoshalArchive>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override
    {
        return runParser(FileInf::pfFileSize, aoNotFailed, rtDefinition);
    }
};

} // namespace ContentRecognition
