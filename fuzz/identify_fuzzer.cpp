// Identification of a whole file: the head signatures pick the handlers, which then walk it.
#include "fileinf/src/FileInfo.h"
#include "fileinf/src/Identification.h"
#include "fuzz/QuietLogs.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::quietLogs();
    auto info = FileInf::identifyBuffer(data, size);
    (void)info;
    return 0;
}
