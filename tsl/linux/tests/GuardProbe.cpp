// Identifies a device node and opens it once through the guarded access, so that a test can
// watch under strace which files that opens: tsl_guard_probe read|write NODE. Prints the
// result's name and the message; exits 0 when the open succeeded.
#include "tsl/src/DeviceAccess.h"

#include <cstring>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "read") != 0 && std::strcmp(argv[1], "write") != 0)) {
        std::cerr << "usage: tsl_guard_probe read|write NODE\n";
        return 2;
    }
    const auto access = DeviceAccess::create();
    DeviceIdentity identity;
    if (const ErrorCodes::EResult result = access->identify(argv[2], identity); result != ErrorCodes::resOK) {
        std::cout << "identify " << result << "\n";
        return 1;
    }
    const auto outcome = access->open(argv[2], identity, std::strcmp(argv[1], "write") == 0);
    std::cout << outcome.Result << " " << outcome.Message << "\n";
    if (outcome.Result != ErrorCodes::resOK)
        return 1;
    access->close(outcome.Handle);
    return 0;
}
