// ContentRecognition::ContentRecognizerUnixArchive: "Unix ar Archive", sized by FileInf::UnixArchiveParser: a complete or cut-off walk
// counts, reported as the type the parser decided.
#pragma once

#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/src/ParserBackedRecognizer.h"
#include "fileinf/src/UnixArchiveParser.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerUnixArchive : public ParserBackedRecognizer<FileInf::UnixArchiveParser> {
public:
    explicit ContentRecognizerUnixArchive(Utils::DataView* view)
        : ParserBackedRecognizer(view, &DefinitionUnixArchive)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerUnixArchive>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override
    {
        return runParser(FileInf::pfFileSize | FileInf::pfFileType, aoNotFailed, rtParser);
    }
};

} // namespace ContentRecognition
