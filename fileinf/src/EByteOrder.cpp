// FileInf::EByteOrder: texts of the byte orders.
#include "fileinf/src/EByteOrder.h"

const char* FileInf::byteOrderName(EByteOrder byteOrder)
{
    switch (byteOrder) {
    case boUnknown:
        return "Unknown";
    case boLSB:
        return "LSB";
    case boMSB:
        return "MSB";
    }
    return "Undefined";
}
