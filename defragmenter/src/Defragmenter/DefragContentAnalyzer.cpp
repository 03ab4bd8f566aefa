// ContentRecognition::DefragContentAnalyzer.
#include "defragmenter/src/Defragmenter/DefragContentAnalyzer.h"

#include "foundation/src/Log/ObjectDumper.h"

#include <algorithm>

using namespace ContentRecognition;

DefragContentAnalyzer::DefragContentAnalyzer(Utils::DataView& source, uint64_t position, uint64_t maxFileSize)
    : Utils::SubsetDataView(&source, std::min(position, source.size()), source.size())
    , FMaxFileSize(maxFileSize)
{
}

DefragContentAnalyzer::~DefragContentAnalyzer() = default;

void DefragContentAnalyzer::readThrough(Utils::DataView& source)
{
    FView = &source;
    // Bytes buffered from the other view are the same, but are dropped with their view.
    FBuffer.clear();
    FBufferOffset = 0;
}

void DefragContentAnalyzer::dumpMembers(Log::ObjectDumper& dumper) const
{
    Utils::SubsetDataView::dumpMembers(dumper);
    dumper.member("FLayout", FLayout);
}
