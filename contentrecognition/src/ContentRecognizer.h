// ContentRecognition::ContentRecognizer: the base of the recognizer classes, one per content
// type. The content analyzer creates one for a candidate position over a view whose offset 0 is
// that position and asks it once whether a file of its type starts there; the results are the
// files found, each with a layout relative to the position, a file type and a name hint.
// A subclass supplies the format walk (doAnalyze) and, where cheaper, a header test (analyze).
#pragma once

#include "contentrecognition/src/ContentTypeDefinition.h"
#include "fileinf/src/FileTypes.h"
#include "foundation/src/ErrorCodes/EResult.h"
#include "foundation/src/Utils/ExtentSet.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Log {
class ObjectDumper;
}

namespace Utils {
class DataView;
}

namespace FileInf {
class FileInfo;
}

namespace ContentRecognition {

class ContentRecognizer {
public:
    /// One recognized file.
    struct Result {
        Utils::ExtentSet Layout; // relative to the candidate position; its sum is the size
        FileInf::EFileType FileType = FileInf::ftUnknown;
        std::string NameHint;
        /// The file goes on past the end of the data: the layout holds what there is of it.
        bool RunsPastEnd = false;
        /// The file as identifying its bytes would describe it (FileSize not set), where the
        /// walk that found it read the whole file and nothing else: the identification of its
        /// copy takes this instead of walking the file again. Null otherwise.
        std::shared_ptr<const FileInf::FileInfo> Identified;

        void dumpMembers(Log::ObjectDumper& dumper) const;
    };

    using PropertyMap = std::map<std::string, std::string>;

    /// view: not owned; it outlives the analysis. definition: the class's own constant row.
    ContentRecognizer(Utils::DataView* view, const ContentTypeDefinition* definition);
    virtual ~ContentRecognizer();
    ContentRecognizer(const ContentRecognizer&) = delete;
    ContentRecognizer& operator=(const ContentRecognizer&) = delete;

    /// FAnalyzed, FAnalyzeResult, FDefinition, FView.
    virtual void dumpMembers(Log::ObjectDumper& dumper) const;

    /// Whether a file of the class's type can begin at a position whose first bytes (the
    /// scan's header window) these are: the register asks before it creates a recognizer.
    /// A class whose walk rejects most positions at once hides this with a test of its own.
    static bool mayStartAt(const uint8_t*, size_t) { return true; }

    /// Runs doAnalyze unless it ran before; true when there is at least one result. A
    /// subclass may answer from a cheaper test of the header without running doAnalyze.
    virtual bool analyze();

    /// Runs doAnalyze unless it ran before (whatever analyze did) and answers its code.
    ErrorCodes::EResult analyzeResult();

    /// A search for a pattern far ahead that a recognizer leaves to the scan, which reads
    /// every byte once in order anyway: the pattern's first byte lies in [From, To) of the view.
    struct FarSearch {
        const uint8_t* Pattern = nullptr; // static bytes
        uint32_t Length = 0;
        uint64_t From = 0;
        uint64_t To = 0;
    };
    /// The analyzer will answer far searches (so that no candidate reads the rest of the
    /// device again); without this a recognizer searches by itself.
    void allowFarSearches() { FFarSearchesAllowed = true; }
    bool farSearchesAllowed() const { return FFarSearchesAllowed; }
    /// After an analysis without a result: the search the recognizer waits for; false, the
    /// base's answer, when it waits for none.
    virtual bool farSearch(FarSearch& search) const;
    /// The scan met the pattern at the view offset: true when the recognizer now has its
    /// results, false to go on waiting. The base never has.
    virtual bool offerFarMatch(uint64_t offset);

    const std::vector<Result>& results() const { return FResults; }

    /// After a walk without a result that stopped for want of bytes past the end of the view
    /// (a structure that the data ends inside): the file from offset 0 to the view's end, as
    /// the JPEG walks give a picture the data ends inside, marked as running past the end.
    /// Only where the walk needed no farther past the end than the data it had: a length read
    /// from bytes that are no file of the type overshoots by far more. True when it was kept.
    bool keepCutWalk();
    const ContentTypeDefinition* definition() const { return FDefinition; }
    Utils::DataView* view() const { return FView; }
    bool isAnalyzed() const { return FAnalyzed; }

    const PropertyMap& properties() const { return FProperties; }
    void setProperties(const PropertyMap& properties) { FProperties = properties; }

protected:
    /// The format walk: results through addResult and resOK when a file was found, resOK
    /// without a result when the data is not of the type, any other code when the recognizer
    /// itself failed. Utils::DataAccessError passes out. The base finds nothing and answers
    /// resNotImplemented.
    virtual ErrorCodes::EResult doAnalyze();

    /// A result with the layout [0, size); nothing when size is 0.
    void addResult(FileInf::EFileType fileType, uint64_t size, const std::string& nameHint = std::string());
    /// A result from offset 0 to the end of the view, for a file the data ends inside.
    void addResultToEnd(FileInf::EFileType fileType);
    /// A result with the layout as given, even an empty one.
    void addResult(FileInf::EFileType fileType, const Utils::ExtentSet& layout,
        const std::string& nameHint = std::string());

    /// The first offset in [from, to) of the definition's search pattern `index` (a slot that
    /// holds a pattern), by the view's find; all ones when there is none.
    uint64_t findSearchPattern(uint8_t index, uint64_t from, uint64_t to);

    /// The end of the read past the view's end that ended the walk; 0 when none did.
    uint64_t FNeededPastEnd = 0;
    PropertyMap FProperties;
    Utils::DataView* FView; // not owned
    std::vector<Result> FResults;
    bool FAnalyzed = false;
    bool FFarSearchesAllowed = false;
    ErrorCodes::EResult FAnalyzeResult = ErrorCodes::resOK;
    const ContentTypeDefinition* FDefinition;

private:
    void runAnalysis();
};

} // namespace ContentRecognition
