// ContentRecognition::ContentRecognizerQuickTime: "QuickTime", sized by the atom parser with
// every recovery layout on: the file may come back as several ranges when its media data lies
// apart from its header.
#pragma once

#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/src/ParserBackedRecognizer.h"
#include "fileinf/src/QTParserNew.h"

#include <memory>

namespace ContentRecognition {

class ContentRecognizerQuickTime : public ParserBackedRecognizer<FileInf::QTParserNew> {
public:
    explicit ContentRecognizerQuickTime(Utils::DataView* view)
        : ParserBackedRecognizer(view, &DefinitionQuickTime)
    {
    }

    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerQuickTime>(view);
    }

protected:
    ErrorCodes::EResult doAnalyze() override
    {
        FileInf::QTParserNew parser = makeParser();
        parser.setModes(1u << FileInf::QTParserNew::qmContiguous | 1u << FileInf::QTParserNew::qmDetachedMdatFront
            | 1u << FileInf::QTParserNew::qmDetachedMdatBack);
        parser.setVerbose(true);
        // The detached parts are searched no farther than the largest file of the type.
        parser.setSearchLimit(FDefinition->MaxAllowedSize);
        if (parser.parse(FileInf::pfFileSize | FileInf::pfFileType) != FileInf::psFailed)
            addResult(parser.fileType(), parser.layout());
        return ErrorCodes::resOK;
    }
};

} // namespace ContentRecognition
