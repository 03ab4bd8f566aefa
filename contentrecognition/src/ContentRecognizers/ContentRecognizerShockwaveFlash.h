// ContentRecognition::ContentRecognizerShockwaveFlash: "Shockwave Flash", sized by FileInf::SWFParser: a complete walk only
// counts, reported as the content type's primary file type.
#pragma once

#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/src/ParserBackedRecognizer.h"
#include "fileinf/src/SWFParser.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerShockwaveFlash : public ParserBackedRecognizer<FileInf::SWFParser> {
public:
    explicit ContentRecognizerShockwaveFlash(Utils::DataView* view)
        : ParserBackedRecognizer(view, &DefinitionShockwaveFlash)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerShockwaveFlash>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override
    {
        return runParser(FileInf::pfFileSize, aoCompleteOnly, rtDefinition);
    }
};

} // namespace ContentRecognition
