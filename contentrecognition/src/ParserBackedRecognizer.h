// ContentRecognition::ParserBackedRecognizer: the base of the recognizers that confirm a header
// match and size the file by running a format parser over the candidate. The parser is bounded
// by the content type's largest size wherever its searches take a bound, since its window
// reaches to the end of the device.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "fileinf/src/FileInfo.h"
#include "fileinf/src/Parser.h"
#include "foundation/src/ErrorCodes/EResult.h"
#include "foundation/src/Utils/DataView.h"

#include <cstdint>
#include <memory>
#include <type_traits>

namespace ContentRecognition {

template <typename P>
class ParserBackedRecognizer : public ContentRecognizer {
public:
    using ContentRecognizer::ContentRecognizer;

protected:
    enum EAcceptedOutcome { aoNotFailed, aoCompleteOnly };
    enum EReportedType {
        rtDefinition, // the content type's primary file type, whatever the parser decided
        rtParser, // the type the parser decided
    };

    /// The parser over the whole candidate view [0, all ones); the parser cuts the window at
    /// the view's end.
    P makeParser()
    {
        if constexpr (std::is_constructible_v<P, Utils::DataView&, uint64_t, uint64_t>)
            return P(*FView, 0, ~uint64_t(0));
        else
            return P(*FView);
    }

    /// The content type's largest size as the parser's bound.
    void bound(P& parser) const { parser.setMaxFileSize(FDefinition->MaxAllowedSize); }

    /// What the identification handler of the format puts into its record after a walk that
    /// did not fail (FileInf::FileTypeZIP::describe): for formats whose identification is this
    /// parser's walk with no flag that changes what it reads. False, with the record not to be
    /// used, where the walk decided something by bytes after the file.
    using Description = bool (*)(const P&, FileInf::FileInfo&);

    /// One parse; at most one result of the parser's size (none for size 0). Never throws:
    /// the parse turns every exception into psFailed. With a description, a complete walk
    /// gives its result what identifying the file would learn from walking it again.
    ErrorCodes::EResult runParser(
        uint32_t options, EAcceptedOutcome accepted, EReportedType reported, Description describe = nullptr)
    {
        P parser = makeParser();
        bound(parser);
        const FileInf::EParseStatus status = parser.parse(options);
        if (status == FileInf::psFailed)
            FNeededPastEnd = parser.neededPastEnd();
        if (status == FileInf::psFailed || (accepted == aoCompleteOnly && status != FileInf::psComplete))
            return ErrorCodes::resOK;
        const size_t before = FResults.size();
        addResult(reported == rtParser ? parser.fileType() : FDefinition->FileTypes[0], parser.fileSize());
        // A walk the data ended inside, sized to the data's end: the source lacks the rest.
        if (status == FileInf::psPartial && FResults.size() > before && parser.fileSize() >= FView->size())
            FResults.back().RunsPastEnd = true;
        // A complete walk read the file's bytes and decided nothing by what lies after them.
        if (describe && status == FileInf::psComplete && FResults.size() > before
            && parser.fileSize() <= FView->size()) {
            auto info = std::make_shared<FileInf::FileInfo>();
            if (describe(parser, *info))
                FResults.back().Identified = std::move(info);
        }
        return ErrorCodes::resOK;
    }

};

} // namespace ContentRecognition
