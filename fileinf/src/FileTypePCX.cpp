// FileInf::FileTypePCX: ZSoft PCX pictures.
#include "fileinf/src/FileTypePCX.h"

#include "fileinf/src/FileInfo.h"

#include "foundation/src/Utils/ByteOrder.h"

#include <cstdint>

using namespace FileInf;

bool FileTypePCX::identify()
{
    const uint8_t* header = requireBytes<128>(0);
    const uint32_t bitsPerPlane = header[3];
    const uint32_t planes = header[65];
    if (bitsPerPlane != 1 && bitsPerPlane != 2 && bitsPerPlane != 4 && bitsPerPlane != 8)
        return false;
    if (planes != 1 && planes != 3 && planes != 4)
        return false;

    // The bounds are inclusive; unsigned 32-bit arithmetic as the fields are unsigned.
    const uint32_t minX = Utils::readLittleEndian16(header + 4);
    const uint32_t minY = Utils::readLittleEndian16(header + 6);
    const uint32_t maxX = Utils::readLittleEndian16(header + 8);
    const uint32_t maxY = Utils::readLittleEndian16(header + 10);
    FInfo.setFileType(ftPCX);
    FInfo.setByteOrder(boLSB);
    FInfo.setWidth(maxX - minX + 1);
    FInfo.setHeight(maxY - minY + 1);
    // Bits per pixel are the bits of all planes together: 24 for three 8-bit planes.
    FInfo.setBitsPerPixel(bitsPerPlane * planes);
    return true;
}
