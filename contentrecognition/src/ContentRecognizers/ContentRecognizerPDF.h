// ContentRecognition::ContentRecognizerPDF: "Portable Document Format", sized by FileInf::PDFParser: a complete or cut-off walk
// counts, reported as the type the parser decided. A complete walk that decided nothing by the bytes
// after the document keeps what it learned for its identification, so that it is walked once.
#pragma once

#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/src/ParserBackedRecognizer.h"
#include "fileinf/src/FileTypePDF.h"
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
        // Identifying the copy is the same walk (the parser takes no flags) over its bytes alone.
        return runParser(FileInf::pfFileSize, aoNotFailed, rtParser,
            [](const FileInf::PDFParser& parser, FileInf::FileInfo& info) {
                FileInf::FileTypePDF::describe(parser, info);
                return parser.decidedByItsBytes();
            });
    }
};

} // namespace ContentRecognition
