// ContentRecognition::ContentRecognizerRealMedia: "Real Media", sized by FileInf::RMParser: a complete or cut-off walk
// counts, reported as the type the parser decided.
#pragma once

#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/src/ParserBackedRecognizer.h"
#include "fileinf/src/RMParser.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerRealMedia : public ParserBackedRecognizer<FileInf::RMParser> {
public:
    explicit ContentRecognizerRealMedia(Utils::DataView* view)
        : ParserBackedRecognizer(view, &DefinitionRealMedia)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerRealMedia>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override
    {
        return runParser(FileInf::pfFileSize | FileInf::pfFileType, aoNotFailed, rtParser);
    }
};

} // namespace ContentRecognition
