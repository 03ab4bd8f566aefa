// ContentRecognition::DefragContentAnalyzer: the base of the per-format reassembly analyzers.
// It is a view of the source from one file's header position to the source's end.
#pragma once

#include "defragmenter/src/Defragmenter/EAssembleResult.h"
#include "defragmenter/src/Defragmenter/FileLayout.h"

#include "fileinf/src/FileTypes.h"
#include "foundation/src/Utils/SubsetDataView.h"

#include <cstdint>

namespace ContentRecognition {

class DefragContentAnalyzer : public Utils::SubsetDataView {
public:
    DefragContentAnalyzer(Utils::DataView& sourceView, uint64_t position, uint64_t maxFileSize);

    void dumpMembers(Log::ObjectDumper& dumper) const override;

    virtual EAssembleResult assembleFile() = 0;
    virtual FileInf::EFileType fileType() const = 0;

    const FileLayout& layout() const { return FLayout; }
    void setLayout(const FileLayout& layout) { FLayout = layout; }
    void setVerbose(bool verbose) { FVerbose = verbose; }
    bool isVerbose() const { return FVerbose; }
    uint64_t maxFileSize() const { return FMaxFileSize; }

protected:
    FileLayout FLayout;
    bool FVerbose = false;
    uint64_t FMaxFileSize;
};

} // namespace ContentRecognition
