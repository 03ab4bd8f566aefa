// FileInf::FileTypeGIF: GIF pictures.
#include "fileinf/src/FileTypeGIF.h"

#include "fileinf/src/FileInfo.h"

#include "foundation/src/Utils/ByteOrder.h"

using namespace FileInf;

// Reads width and height as little-endian words right behind the 6-byte signature; the depth is
// set to 24 whatever the file's palette.
bool FileTypeGIF::identify()
{
    const uint8_t* screen = requireBytes<7>(6);
    FInfo.setWidth(Utils::readLittleEndian16(screen));
    FInfo.setHeight(Utils::readLittleEndian16(screen + 2));
    FInfo.setBitsPerPixel(24);
    FInfo.setByteOrder(boLSB);
    FInfo.setFileType(ftGIF);
    return true;
}
