// ContentRecognition::ContentRecognizerMPEG: "Motion Picture Experts Group Video", sized by FileInf::MPEGPSParser: a complete or cut-off walk
// counts, reported as the type the parser decided.
#pragma once

#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/src/ParserBackedRecognizer.h"
#include "fileinf/src/MPEGPSParser.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerMPEG : public ParserBackedRecognizer<FileInf::MPEGPSParser> {
public:
    explicit ContentRecognizerMPEG(Utils::DataView* view)
        : ParserBackedRecognizer(view, &DefinitionMPEG)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerMPEG>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override
    {
        return runParser(FileInf::pfFileSize | FileInf::pfFileType, aoNotFailed, rtParser);
    }
};

} // namespace ContentRecognition
