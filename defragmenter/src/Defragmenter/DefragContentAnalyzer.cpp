// ContentRecognition::DefragContentAnalyzer.
#include "defragmenter/src/Defragmenter/DefragContentAnalyzer.h"

#include "foundation/src/Log/ObjectDumper.h"

using namespace ContentRecognition;

DefragContentAnalyzer::DefragContentAnalyzer(Utils::DataView& sourceView, uint64_t position, uint64_t maxFileSize)
    : Utils::SubsetDataView(&sourceView, position, std::max(position, sourceView.size()))
    , FMaxFileSize(maxFileSize)
{
}

void DefragContentAnalyzer::dumpMembers(Log::ObjectDumper& dumper) const
{
    Utils::SubsetDataView::dumpMembers(dumper);
    dumper.member("FLayout", FLayout);
}
