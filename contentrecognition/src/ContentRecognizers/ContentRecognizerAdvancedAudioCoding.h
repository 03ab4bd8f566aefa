// ContentRecognition::ContentRecognizerAdvancedAudioCoding: "Advanced Audio Coding", sized by FileInf::AACParser: a complete or cut-off walk
// counts, reported as the content type's primary file type.
#pragma once

#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/src/ParserBackedRecognizer.h"
#include "fileinf/src/AACParser.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerAdvancedAudioCoding : public ParserBackedRecognizer<FileInf::AACParser> {
public:
    explicit ContentRecognizerAdvancedAudioCoding(Utils::DataView* view)
        : ParserBackedRecognizer(view, &DefinitionAdvancedAudioCoding)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerAdvancedAudioCoding>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override
    {
        return runParser(FileInf::pfFileSize, aoNotFailed, rtDefinition);
    }
};

} // namespace ContentRecognition
