// ContentRecognition::ContentRecognizerPortableExecutable: "Portable Executable", sized by FileInf::PortableExecutableParser: a complete walk only
// counts, reported as the type the parser decided.
#pragma once

#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/src/ParserBackedRecognizer.h"
#include "fileinf/src/PortableExecutableParser.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerPortableExecutable : public ParserBackedRecognizer<FileInf::PortableExecutableParser> {
public:
    explicit ContentRecognizerPortableExecutable(Utils::DataView* view)
        : ParserBackedRecognizer(view, &DefinitionPortableExecutable)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerPortableExecutable>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override
    {
        return runParser(FileInf::pfFileSize | FileInf::pfFileType | FileInf::pfDetails, aoCompleteOnly, rtParser);
    }
};

} // namespace ContentRecognition
