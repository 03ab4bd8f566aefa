// ContentRecognition::ContentRecognizerZIP: "ZIP Archive", sized by FileInf::ZIPParser: a complete or cut-off walk
// counts, reported as the content type's primary file type. A complete walk keeps what it
// learned for the archive's identification, so that the central directory is walked once.
#pragma once

#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/src/ParserBackedRecognizer.h"
#include "fileinf/src/FileTypeZIP.h"
#include "fileinf/src/ZIPParser.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerZIP : public ParserBackedRecognizer<FileInf::ZIPParser> {
public:
    explicit ContentRecognizerZIP(Utils::DataView* view)
        : ParserBackedRecognizer(view, &DefinitionZIP)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerZIP>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override
    {
        // The walk reads what identifying the archive reads: the parser takes no flags.
        return runParser(FileInf::pfFileSize, aoNotFailed, rtDefinition,
            [](const FileInf::ZIPParser& parser, FileInf::FileInfo& info) {
                FileInf::FileTypeZIP::describe(parser, info);
                return true;
            });
    }
};

} // namespace ContentRecognition
