// FileSystems::LayoutAnalyzer.
#include "filesystems/src/LayoutAnalyzer.h"

#include "filesystems/src/LayoutAnalyzerImpl.h"

#include <algorithm>

using namespace FileSystems;

LayoutAnalyzer::LayoutAnalyzer(Utils::DataView* view)
    : FImpl(std::make_unique<LayoutAnalyzerImpl>(view))
{
}

// Defined here and not in the header, where LayoutAnalyzerImpl is only declared: unique_ptr needs
// the complete type to delete it.
LayoutAnalyzer::~LayoutAnalyzer() = default;

ErrorCodes::EResult LayoutAnalyzer::setOption(uint32_t index, uint64_t value)
{
    // The range check comes before the cast, and an ignored index still answers resOK, so the
    // result does not tell a caller that nothing was set.
    if (index < loCount)
        FImpl->setOption(ELayoutOption(index), value);
    return ErrorCodes::resOK;
}

uint64_t LayoutAnalyzer::getOption(uint32_t index) const
{
    return index < loCount ? FImpl->getOption(ELayoutOption(index)) : 0;
}

ErrorCodes::EResult LayoutAnalyzer::start() { return FImpl->start(); }
ErrorCodes::EResult LayoutAnalyzer::step() { return FImpl->step(); }
void LayoutAnalyzer::reset() { FImpl->reset(); }
// Before start() both values are 0, so a caller computing a percentage must allow for a zero end.
uint64_t LayoutAnalyzer::getCurrentBlock() const { return std::min(FImpl->getCurrentBlock(), FImpl->getEndBlock()); }
uint64_t LayoutAnalyzer::getEndBlock() const { return FImpl->getEndBlock(); }
ELayoutAnalyzerState LayoutAnalyzer::getState() const { return FImpl->getState(); }
size_t LayoutAnalyzer::getFileSystemInfoCount() const { return FImpl->fileSystemInfos().size(); }
// The reference points into a list that step() may grow and reset() clears, so copy the record to
// keep it longer.
const FileSystemInfo& LayoutAnalyzer::getFileSystemInfo(size_t index) const { return FImpl->fileSystemInfos().at(index); }
const std::vector<std::pair<uint64_t, EFileSystem>>& LayoutAnalyzer::getRefusedBootSectors() const
{
    return FImpl->refusedBootSectors();
}
