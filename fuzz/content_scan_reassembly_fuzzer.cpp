// The content scan over the input as a small image (fuzz/ContentScanRun.h) with the reassembly
// of fragmented JPEG and QuickTime/MP4 files switched on: headers on the 4096-byte grid go to
// the reassembly, whose files come out of the scan's queue with the carved ones. Inputs of odd
// length bound the gap searches as a scan over a read cache does.
#include "contentrecognition/src/ReassemblyOptions.h"
#include "defragmenter/src/Defragmenter/DefragReassembly.h"
#include "foundation/src/Utils/Extent.h"
#include "fuzz/ContentScanRun.h"
#include "fuzz/QuietLogs.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0; // no block to scan
    Fuzz::quietLogs();
    static ContentRecognition::ContentAnalyzer* analyzer = [] {
        ContentRecognition::DefragReassembly::registerReassembly();
        ContentRecognition::ContentAnalyzer* created = Fuzz::newScanAnalyzer();
        if (created->setDefragmentation(true) != ErrorCodes::resOK)
            __builtin_trap();
        return created;
    }();
    // Every other input searches gaps only a few blocks far, as a scan over a read cache does.
    ContentRecognition::ReassemblyOptions options;
    options.FGapSearchReach = (size & 1) != 0 ? 65536 : ContentRecognition::ReassemblyOptions::NoBound;
    if (analyzer->setReassemblyOptions(options) != ErrorCodes::resOK)
        __builtin_trap();
    Fuzz::scanInput(
        *analyzer, data, size, [](const ContentRecognition::RecognizedFile& file, uint64_t imageSize) {
            for (const Utils::Extent& extent : file.FLayout) {
                if (extent.end() > imageSize || extent.begin() >= extent.end())
                    __builtin_trap(); // a piece past the image, or an empty one
            }
        });
    return 0;
}
