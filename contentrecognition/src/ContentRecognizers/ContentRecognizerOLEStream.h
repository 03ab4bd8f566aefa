// ContentRecognition::ContentRecognizerOLEStream: "Microsoft OLE Stream", sized by FileInf::OLEStreamParser: a complete or cut-off walk
// counts, reported as the type the parser decided.
#pragma once

#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/src/ParserBackedRecognizer.h"
#include "fileinf/src/OLEStreamParser.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerOLEStream : public ParserBackedRecognizer<FileInf::OLEStreamParser> {
public:
    explicit ContentRecognizerOLEStream(Utils::DataView* view)
        : ParserBackedRecognizer(view, &DefinitionOLEStream)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerOLEStream>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override
    {
        return runParser(FileInf::pfFileSize | FileInf::pfFileType, aoNotFailed, rtParser);
    }
};

} // namespace ContentRecognition
