// ContentRecognition::ContentRecognizerAdvancedAudioCoding: "Advanced Audio Coding", sized by FileInf::AACParser: a complete or cut-off walk
// counts, reported as the content type's primary file type.
#pragma once

#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/src/ParserBackedRecognizer.h"
#include "fileinf/src/AACParser.h"

#include <cstddef>
#include <cstdint>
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

    /// Erased flash and most other data cannot start a stream: no frame header where the walk
    /// looks for the first one, and no tag.
    static bool mayStartAt(const uint8_t* bytes, size_t length)
    {
        return FileInf::AACParser::mayStartAt(bytes, length);
    }

protected:
    ErrorCodes::EResult doAnalyze() override
    {
        return runParser(FileInf::pfFileSize, aoNotFailed, rtDefinition);
    }
};

} // namespace ContentRecognition
