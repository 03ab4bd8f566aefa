// ContentRecognition::ContentAnalyzer: the facade; every operation is the implementation's.
#include "contentrecognition/src/ContentAnalyzer.h"

#include "contentrecognition/src/ContentAnalyzerImpl.h"

using namespace ContentRecognition;

// Forwards each call unchanged to the implementation object, which is created with the analyzer
// and lives as long as it. Values and error codes come back as the implementation returns them, so
// the argument checks, the scan state and the refusal of changes during a scan are found there.
// The content types and the unreadable ranges handed out belong to that object, so their pointers
// and references end with the analyzer.
ContentAnalyzer::ContentAnalyzer()
    : FImpl(std::make_unique<ContentAnalyzerImpl>())
{
}

ContentAnalyzer::ContentAnalyzer(const ContentTypeRegister& contentTypes)
    : FImpl(std::make_unique<ContentAnalyzerImpl>(contentTypes))
{
}

// Defined here, where ContentAnalyzerImpl is a complete type: the header only forward-declares it,
// and a unique_ptr cannot delete an incomplete type.
ContentAnalyzer::~ContentAnalyzer() = default;

uint32_t ContentAnalyzer::contentTypeCount() const { return FImpl->contentTypeCount(); }

ContentType* ContentAnalyzer::contentType(uint32_t index) const { return FImpl->contentType(index); }

ContentType* ContentAnalyzer::findContentType(std::string_view name) const
{
    return FImpl->findContentType(name);
}

ErrorCodes::EResult ContentAnalyzer::setOverlapping(bool overlapping)
{
    return FImpl->setOverlapping(overlapping);
}

ErrorCodes::EResult ContentAnalyzer::setDefragmentation(bool defragmentation)
{
    return FImpl->setDefragmentation(defragmentation);
}

ErrorCodes::EResult ContentAnalyzer::setReassemblyOptions(const ReassemblyOptions& options)
{
    return FImpl->setReassemblyOptions(options);
}

ErrorCodes::EResult ContentAnalyzer::begin(
    Utils::DataView& source, uint64_t blockCount, uint32_t sectorBegin, uint32_t sectorEnd)
{
    return FImpl->begin(source, blockCount, sectorBegin, sectorEnd);
}

ErrorCodes::EResult ContentAnalyzer::scanStep() { return FImpl->scanStep(); }

ErrorCodes::EResult ContentAnalyzer::end() { return FImpl->end(); }

uint64_t ContentAnalyzer::currentPosition() const { return FImpl->currentPosition(); }

uint64_t ContentAnalyzer::totalSize() const { return FImpl->totalSize(); }

bool ContentAnalyzer::isFinished() const { return FImpl->isFinished(); }

bool ContentAnalyzer::popResult(RecognizedFile& file) { return FImpl->popResult(file); }

const Utils::ExtentSet& ContentAnalyzer::unreadableRanges() const { return FImpl->unreadableRanges(); }
