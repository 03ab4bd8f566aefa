// The content scan over the input as a small image with the reassembly of fragmented JPEG and
// QuickTime/MP4 files switched on: headers on the 4096-byte grid go to the reassembly, whose
// files come out of the scan's queue with the carved ones. Inputs of odd length bound the gap
// searches as a scan over a read cache does.
#include "contentrecognition/src/ContentAnalyzer.h"
#include "contentrecognition/src/ContentType.h"
#include "contentrecognition/src/ReassemblyOptions.h"
#include "defragmenter/src/Defragmenter/DefragReassembly.h"
#include "fuzz/QuietLogs.h"
#include "foundation/src/Utils/Extent.h"
#include "foundation/src/Utils/PointerRandomAccessStream.h"
#include "foundation/src/Utils/RandomAccessStreamDataView.h"

#include <cstddef>
#include <cstdint>

using namespace ContentRecognition;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0; // no block to scan
    Fuzz::quietLogs();
    static ContentAnalyzer* analyzer = [] {
        DefragReassembly::registerReassembly();
        auto* created = new ContentAnalyzer;
        for (uint32_t i = 0; i < created->contentTypeCount(); ++i)
            created->contentType(i)->setEnabled(true);
        (void)created->setOverlapping(true);
        if (created->setDefragmentation(true) != ErrorCodes::resOK)
            __builtin_trap();
        return created;
    }();
    Utils::PointerRandomAccessStream stream(data, size);
    Utils::RandomAccessStreamDataView view(&stream);
    // Every other input searches gaps only a few blocks far, as a scan over a read cache does.
    ReassemblyOptions options;
    options.FGapSearchReach = (size & 1) != 0 ? 65536 : ReassemblyOptions::NoBound;
    if (analyzer->setReassemblyOptions(options) != ErrorCodes::resOK)
        __builtin_trap();
    if (analyzer->begin(view, view.blockCount(), 0, 1) != ErrorCodes::resOK)
        __builtin_trap();
    RecognizedFile file;
    while (!analyzer->isFinished()) {
        if (analyzer->scanStep() != ErrorCodes::resOK)
            break;
        while (analyzer->popResult(file)) {
            for (const Utils::Extent& extent : file.FLayout) {
                if (extent.end() > view.size() || extent.begin() >= extent.end())
                    __builtin_trap(); // a piece past the image, or an empty one
            }
        }
    }
    (void)analyzer->end();
    return 0;
}
