// The content scan over the input as a small image (fuzz/ContentScanRun.h).
#include "fuzz/ContentScanRun.h"
#include "fuzz/QuietLogs.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0; // no block to scan
    Fuzz::quietLogs();
    static ContentRecognition::ContentAnalyzer* analyzer = Fuzz::newScanAnalyzer();
    Fuzz::scanInput(
        *analyzer, data, size, [](const ContentRecognition::RecognizedFile& file, uint64_t imageSize) {
            if (file.FLayout.endPos() > imageSize)
                __builtin_trap(); // a carved file that reaches past the image
        });
    return 0;
}
