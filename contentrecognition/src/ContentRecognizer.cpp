// ContentRecognition::ContentRecognizer.
#include "contentrecognition/src/ContentRecognizer.h"

#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/DataAccessError.h"
#include "foundation/src/Utils/DataView.h"

using namespace ContentRecognition;

// Runs a recognizer's format walk at most once and keeps the files it finds. Both analyze and
// analyzeResult go through runAnalysis, which calls the subclass's doAnalyze; that adds results
// and returns a code. A walk stopped by a read past the view's end leaves that read's end behind,
// from which keepCutWalk can later make a truncated file.
void ContentRecognizer::Result::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("Layout", Layout);
    dumper.member("FileType", FileType);
    dumper.member("NameHint", NameHint);
    dumper.member("RunsPastEnd", RunsPastEnd);
    dumper.member("Identified", Identified != nullptr);
}

ContentRecognizer::ContentRecognizer(Utils::DataView* view, const ContentTypeDefinition* definition)
    : FView(view)
    , FDefinition(definition)
{
}

ContentRecognizer::~ContentRecognizer() = default;

void ContentRecognizer::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FAnalyzed", FAnalyzed);
    dumper.member("FAnalyzeResult", static_cast<int32_t>(FAnalyzeResult));
    dumper.member("FDefinition", FDefinition);
    dumper.member("FView", FView);
}

void ContentRecognizer::runAnalysis()
{
    if (FAnalyzed)
        return;
    // Set first: a walk that throws is not run again, and keeps the results it added.
    FAnalyzed = true;
    try {
        FAnalyzeResult = doAnalyze();
    } catch (const Utils::DataAccessError& error) {
        // Only a read that crosses the view's end is noted. One that fails inside the view leaves
        // the value at 0, so keepCutWalk refuses it.
        if (FView && error.offset() + error.length() > FView->size())
            FNeededPastEnd = error.offset() + error.length();
        throw;
    }
}

bool ContentRecognizer::keepCutWalk()
{
    // The missing part may be at most as long as the data held: with 1000 bytes, a read ending at
    // 2000 is kept and one ending at 2001 is not. A null or empty view holds 0 and is always
    // refused.
    const uint64_t held = FView ? FView->size() : 0;
    if (!FAnalyzed || !FResults.empty() || FNeededPastEnd <= held || FNeededPastEnd - held > held)
        return false;
    addResultToEnd(FDefinition->primaryFileType());
    return !FResults.empty();
}

bool ContentRecognizer::analyze()
{
    runAnalysis();
    return !FResults.empty();
}

ErrorCodes::EResult ContentRecognizer::analyzeResult()
{
    runAnalysis();
    return FAnalyzeResult;
}

ErrorCodes::EResult ContentRecognizer::doAnalyze() { return ErrorCodes::resNotImplemented; }

bool ContentRecognizer::farSearch(FarSearch&) const { return false; }

bool ContentRecognizer::offerFarMatch(uint64_t) { return false; }

void ContentRecognizer::addResult(FileInf::EFileType fileType, uint64_t size, const std::string& nameHint)
{
    // Without this an empty file would count as a result and make analyze answer true.
    if (size == 0)
        return;
    Result& result = FResults.emplace_back();
    result.Layout.append(0, size);
    result.FileType = fileType;
    result.NameHint = nameHint;
}

void ContentRecognizer::addResultToEnd(FileInf::EFileType fileType)
{
    const uint64_t size = FView->size();
    if (size == 0)
        return;
    addResult(fileType, size, std::string());
    // back() is the result just added, since the size is known not to be 0 here.
    FResults.back().RunsPastEnd = true;
}

void ContentRecognizer::addResult(
    FileInf::EFileType fileType, const Utils::ExtentSet& layout, const std::string& nameHint)
{
    FResults.push_back(Result { layout, fileType, nameHint, false, nullptr });
}

uint64_t ContentRecognizer::findSearchPattern(uint8_t index, uint64_t from, uint64_t to)
{
    // The index is not checked here, so the caller must pass a slot that holds a pattern.
    const SearchPattern& pattern = FDefinition->SearchPatterns[index];
    return FView->find(pattern.Bytes, pattern.Length, from, to);
}
