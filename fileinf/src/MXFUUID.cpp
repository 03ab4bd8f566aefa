// FileInf::MXFUUID.
#include "fileinf/src/MXFUUID.h"

#include <cstdio>
#include <cstring>

using namespace FileInf;

// Copies sixteen bytes unconditionally, so the caller must have that many readable; MXFParser asks
// for 16 before it builds one.
MXFUUID::MXFUUID(const uint8_t* bytes) { std::memcpy(FBytes.data(), bytes, FBytes.size()); }

bool MXFUUID::hasSMPTEPrefix() const
{
    return FBytes[0] == 0x06 && FBytes[1] == 0x0E && FBytes[2] == 0x2B && FBytes[3] == 0x34;
}

std::string MXFUUID::text() const
{
    std::string result = "{";
    for (size_t i = 0; i < FBytes.size(); ++i) {
        // Two hex digits and the terminating zero need three of these four bytes.
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X", FBytes[i]);
        if (i != 0)
            result += ',';
        result += pair;
    }
    return result + "}";
}
