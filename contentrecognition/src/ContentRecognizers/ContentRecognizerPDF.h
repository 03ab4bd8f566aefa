// ContentRecognition::ContentRecognizerPDF: "Portable Document Format", sized by FileInf::PDFParser: a complete or cut-off walk
// counts, reported as the type the parser decided.
#pragma once

#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/src/ParserBackedRecognizer.h"
#include "fileinf/src/PDFParser.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerPDF : public ParserBackedRecognizer<FileInf::PDFParser> {
public:
    explicit ContentRecognizerPDF(Utils::DataView* view)
        : ParserBackedRecognizer(view, &DefinitionPDF)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerPDF>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override
    {
        return runParser(FileInf::pfFileSize, aoNotFailed, rtParser);
    }
};

} // namespace ContentRecognition
