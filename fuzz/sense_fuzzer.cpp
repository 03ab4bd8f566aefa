// What a drive returns to a pass-through command: sense data, the SAT register return moved
// into an ATA command, and the identity texts of IDENTIFY data.
#include "devop/src/ATACommandIdentifyDevice.h"
#include "devop/src/IdentifyText.h"
#include "devop/src/SCSICommandATAPassThrough.h"
#include "devop/src/SCSISense.h"
#include "foundation/src/Log/LogMacros.h"
#include "fuzz/QuietLogs.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::quietLogs();
    if (size == 0)
        return 0;
    const DevOp::SCSISense sense(data[0], data + 1, size - 1);
    std::ostringstream text;
    text << sense;
    LOG_DEBUG_GLOBAL() << sense << " " << text.str();

    DevOp::ATACommandIdentifyDevice identify;
    DevOp::SCSICommandATAPassThrough wrapper(identify);
    wrapper.prepare();
    wrapper.setSense(sense);
    wrapper.executionCompleted();

    if (size >= 513) {
        (void)DevOp::ataIdentifyString(data + 1, 27, 46);
        (void)DevOp::ataIdentifyString(data + 1, 10, 19);
    }
    (void)DevOp::decodeHexSerial(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
