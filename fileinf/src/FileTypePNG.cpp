// FileInf::FileTypePNG: PNG pictures.
#include "fileinf/src/FileTypePNG.h"

#include "fileinf/src/FileInfo.h"

#include "foundation/src/Utils/ByteOrder.h"

#include <cstring>

using namespace FileInf;

// Reads the first chunk directly: behind the 8-byte signature come its length at 8, its name at 12
// and its data at 16, where width and height lead as big-endian numbers.
bool FileTypePNG::identify()
{
    const uint8_t* chunkHead = requireBytes<8>(8);
    if (std::memcmp(chunkHead + 4, "IHDR", 4) != 0)
        return false;
    const uint8_t* header = requireBytes<13>(16);
    FInfo.setFileType(ftPNG);
    FInfo.setByteOrder(boMSB);
    FInfo.setWidth(Utils::readBigEndian32(header));
    FInfo.setHeight(Utils::readBigEndian32(header + 4));
    FInfo.setBitsPerPixel(header[8]);
    return true;
}
