// ContentRecognition::ContentRecognizerMPEG3: "Moving Picture Experts Group 3 Audio", sized by FileInf::MP3Parser: a complete or cut-off walk
// counts, reported as the content type's primary file type.
#pragma once

#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/src/ParserBackedRecognizer.h"
#include "fileinf/src/MP3Parser.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ContentRecognition {

class ContentRecognizerMPEG3 : public ParserBackedRecognizer<FileInf::MP3Parser> {
public:
    explicit ContentRecognizerMPEG3(Utils::DataView* view)
        : ParserBackedRecognizer(view, &DefinitionMPEG3)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerMPEG3>(view);
    }

    /// Erased flash and most other data cannot start a stream: no frame header where the walk
    /// looks for the first one, and no tag.
    static bool mayStartAt(const uint8_t* bytes, size_t length)
    {
        return FileInf::MP3Parser::mayStartAt(bytes, length);
    }

protected:
    ErrorCodes::EResult doAnalyze() override
    {
        return runParser(FileInf::pfFileSize, aoNotFailed, rtDefinition);
    }
};

} // namespace ContentRecognition
