// ContentRecognition::ContentRecognizerAutocadDrawing: "AutoCAD Drawing", sized by FileInf::DWGParser: a complete walk only
// counts, reported as the content type's primary file type.
#pragma once

#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/src/ParserBackedRecognizer.h"
#include "fileinf/src/DWGParser.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerAutocadDrawing : public ParserBackedRecognizer<FileInf::DWGParser> {
public:
    explicit ContentRecognizerAutocadDrawing(Utils::DataView* view)
        : ParserBackedRecognizer(view, &DefinitionAutocadDrawing)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerAutocadDrawing>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override
    {
        return runParser(FileInf::pfFileSize, aoCompleteOnly, rtDefinition);
    }
};

} // namespace ContentRecognition
