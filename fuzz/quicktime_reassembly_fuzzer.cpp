// QuickTime/MP4 reassembly over the input as a small image: an analyzer at offset 0 and at every
// 4096-aligned offset that holds an mdat, moov or ftyp type, as the reassembly would start them.
#include "defragmenter/src/Defragmenter/QuickTime/Impl/DefragContentAnalyzerQuickTime.h"
#include "fuzz/QuietLogs.h"
#include "foundation/src/Utils/ExtentSet.h"
#include "foundation/src/Utils/PointerRandomAccessStream.h"
#include "foundation/src/Utils/RandomAccessStreamDataView.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace ContentRecognition;

namespace {

bool holdsHeaderType(const uint8_t* data, size_t size, size_t position)
{
    if (position + 8 > size)
        return false;
    const uint8_t* type = data + position + 4;
    return std::memcmp(type, "mdat", 4) == 0 || std::memcmp(type, "moov", 4) == 0 || std::memcmp(type, "ftyp", 4) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 16)
        return 0;
    Fuzz::quietLogs();
    Utils::PointerRandomAccessStream stream(data, size);
    Utils::RandomAccessStreamDataView view(&stream);
    for (size_t position = 0; position < size; position += 4096) {
        if (position != 0 && !holdsHeaderType(data, size, position))
            continue;
        QuickTime::DefragContentAnalyzerQuickTime analyzer(view, position, 0x2000000000);
        // Half of the inputs with the trace lines on, so that their dumps run too.
        analyzer.setVerbose((data[size - 1] & 1) != 0);
        const EAssembleResult result = analyzer.assembleFile();
        if (result == arFailed)
            continue;
        Utils::ExtentSet extents;
        analyzer.layout().toExtents(position, extents);
        if (!extents.empty() && extents.endPos() > view.size())
            __builtin_trap(); // an assembled file that reaches past the image
    }
    return 0;
}
