// ContentRecognition::ContentRecognizerRealAudio: "Real Audio", sized by FileInf::RAParser: a complete or cut-off walk
// counts, reported as the content type's primary file type.
#pragma once

#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/src/ParserBackedRecognizer.h"
#include "fileinf/src/RAParser.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerRealAudio : public ParserBackedRecognizer<FileInf::RAParser> {
public:
    explicit ContentRecognizerRealAudio(Utils::DataView* view)
        : ParserBackedRecognizer(view, &DefinitionRealAudio)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerRealAudio>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override
    {
        return runParser(FileInf::pfFileSize, aoNotFailed, rtDefinition);
    }
};

} // namespace ContentRecognition
