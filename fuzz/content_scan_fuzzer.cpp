// The content scan over the input as a small image: every content type enabled, files may
// overlap, one examined position per 512-byte block, as the recovery engine runs it.
#include "contentrecognition/src/ContentAnalyzer.h"
#include "contentrecognition/src/ContentType.h"
#include "fuzz/QuietLogs.h"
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
        auto* created = new ContentAnalyzer;
        for (uint32_t i = 0; i < created->contentTypeCount(); ++i)
            created->contentType(i)->setEnabled(true);
        (void)created->setOverlapping(true);
        return created;
    }();
    Utils::PointerRandomAccessStream stream(data, size);
    Utils::RandomAccessStreamDataView view(&stream);
    if (analyzer->begin(view, view.blockCount(), 0, 1) != ErrorCodes::resOK)
        __builtin_trap();
    RecognizedFile file;
    while (!analyzer->isFinished()) {
        if (analyzer->scanStep() != ErrorCodes::resOK)
            break;
        while (analyzer->popResult(file)) {
            if (file.FLayout.endPos() > view.size())
                __builtin_trap(); // a carved file that reaches past the image
        }
    }
    (void)analyzer->end();
    return 0;
}
