// Walks one parser over the input: the first byte picks the parser, the second the flags, the
// rest is the data at the candidate position.
#include "fuzz/ParserTable.h"

#include "fuzz/QuietLogs.h"
#include "foundation/src/Utils/PointerRandomAccessStream.h"
#include "foundation/src/Utils/RandomAccessStreamDataView.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    Fuzz::quietLogs();
    const Fuzz::ParserEntry& entry = Fuzz::Parsers[data[0] % Fuzz::ParserCount];
    const uint32_t flags = Fuzz::FlagChoices[data[1] % 3];
    Utils::PointerRandomAccessStream stream(data + 2, size - 2);
    Utils::RandomAccessStreamDataView view(&stream);
    auto parser = entry.FCreate(view);
    // A size beyond the data is no fault here: a header may announce more than a cut-off copy
    // holds. The content scan target checks that nothing carved reaches past the image.
    (void)parser->parse(flags);
    return 0;
}
