// ContentRecognition::ContentRecognizerQuickTime: "QuickTime", sized by the atom parser with
// every recovery layout on: the file may come back as several ranges when its media data lies
// apart from its header. In a scan, a header whose media data does not follow it waits for the
// scan to meet an "mdat" that fits, rather than reading the rest of the device itself. A movie
// in one piece keeps what its walk learned for its identification, so that it is walked once.
#pragma once

#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/src/ParserBackedRecognizer.h"
#include "fileinf/src/FileInfo.h"
#include "fileinf/src/FileTypeQuickTime.h"
#include "fileinf/src/Identification.h"
#include "fileinf/src/QTParserNew.h"

#include <cstdint>
#include <cstring>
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

    bool farSearch(FarSearch& search) const override
    {
        uint64_t from = 0;
        uint64_t to = 0;
        if (!FParser || !FParser->orphanHeader(from, to))
            return false;
        static const uint8_t Mdat[] = { 'm', 'd', 'a', 't' };
        search = FarSearch { Mdat, 4, from, to };
        return true;
    }

    bool offerFarMatch(uint64_t offset) override
    {
        // The offset is that of the type; the atom begins with its size, 4 bytes before.
        if (!FParser || offset < 4 || !FParser->offerDetachedMdat(offset - 4))
            return false;
        addResult(FParser->fileType(), FParser->layout());
        FParser.reset();
        return true;
    }

protected:
    ErrorCodes::EResult doAnalyze() override
    {
        FParser = std::make_unique<FileInf::QTParserNew>(*FView, 0, ~uint64_t(0));
        FParser->setModes(1u << FileInf::QTParserNew::qmContiguous | 1u << FileInf::QTParserNew::qmDetachedMdatFront
            | 1u << FileInf::QTParserNew::qmDetachedMdatBack);
        FParser->setVerbose(true);
        // The detached parts are searched no farther than the largest file of the type.
        FParser->setMaxFileSize(FDefinition->MaxAllowedSize);
        FParser->setDeferDetachedMdatSearch(farSearchesAllowed());
        uint64_t from = 0;
        uint64_t to = 0;
        const FileInf::EParseStatus status = FParser->parse(FileInf::pfFileSize | FileInf::pfFileType);
        if (status != FileInf::psFailed) {
            const size_t before = FResults.size();
            addResult(FParser->fileType(), FParser->layout());
            if (status == FileInf::psComplete && FResults.size() > before && identifiedAsWalked())
                FResults.back().Identified = identification();
        } else if (FParser->orphanHeader(from, to)) {
            return ErrorCodes::resOK; // the parser waits with its header
        } else {
            FNeededPastEnd = FParser->neededPastEnd();
        }
        FParser.reset();
        return ErrorCodes::resOK;
    }

private:
    /// Whether identifying the movie's copy is this walk over the same bytes: the movie is
    /// one piece read by itself, and its head leads identification to the QuickTime handler
    /// first.
    bool identifiedAsWalked()
    {
        if (!FParser->walkedOnlyItsLayout() || FParser->layout().sum() < FileInf::HeadLength)
            return false;
        const uint8_t* head = FView->data(0, FileInf::HeadLength);
        const FileInf::FileTypeDescriptor* first = head ? FileInf::firstCandidate(head) : nullptr;
        return first && std::strcmp(first->FName, "FileTypeQuickTime") == 0;
    }

    std::shared_ptr<const FileInf::FileInfo> identification() const
    {
        auto info = std::make_shared<FileInf::FileInfo>();
        FileInf::FileTypeQuickTime::describe(*FParser, FParser->layout().sum(), *info);
        return info;
    }

    std::unique_ptr<FileInf::QTParserNew> FParser; // kept while a header waits for its media data
};

} // namespace ContentRecognition
