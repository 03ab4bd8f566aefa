// ContentRecognition::DefragContentAnalyzer: reassembles one fragmented file whose header lies at
// a given source position. It is a window on the source from the header to the source's end, so
// its offsets are the layout's relative positions; the format classes do the assembly.
#pragma once

#include "defragmenter/src/Defragmenter/EAssembleResult.h"
#include "defragmenter/src/Defragmenter/FileLayout.h"
#include "fileinf/src/FileTypes.h"
#include "foundation/src/Utils/SubsetDataView.h"

#include <cstdint>

namespace Log {
class ObjectDumper;
}

namespace ContentRecognition {

class DefragContentAnalyzer : public Utils::SubsetDataView {
public:
    /// The window [position, end of source) of the source (not owned; it outlives the analyzer),
    /// an empty layout, verbose off. A position past the source's end gives an empty window.
    DefragContentAnalyzer(Utils::DataView& source, uint64_t position, uint64_t maxFileSize);
    ~DefragContentAnalyzer() override;

    /// The view's members, then "FLayout".
    void dumpMembers(Log::ObjectDumper& dumper) const override;

    /// Builds FLayout. Every failure ends in arFailed; nothing escapes.
    virtual EAssembleResult assembleFile() = 0;
    /// The type of the assembled file.
    virtual FileInf::EFileType fileType() const = 0;

    const FileLayout& layout() const { return FLayout; }
    void setLayout(const FileLayout& layout) { FLayout = layout; }
    /// The header's position in the source.
    uint64_t headerPosition() const { return windowBegin(); }
    uint64_t maxFileSize() const { return FMaxFileSize; }
    bool isVerbose() const { return FVerbose; }
    void setVerbose(bool verbose) { FVerbose = verbose; }
    /// How far past the place where the file's data breaks off its gap searches read; all ones:
    /// as far as the file may reach.
    uint64_t gapSearchReach() const { return FGapSearchReach; }
    void setGapSearchReach(uint64_t reach) { FGapSearchReach = reach; }
    /// Reads from now on through another view of the same source (not owned; it outlives the
    /// reads), such as the view of the thread that assembles the file.
    void readThrough(Utils::DataView& source);

protected:
    FileLayout FLayout;
    bool FVerbose = false;
    uint64_t FMaxFileSize;
    uint64_t FGapSearchReach = ~uint64_t(0);
};

} // namespace ContentRecognition
