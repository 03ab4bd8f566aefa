// FileInf::FileTypeKodakCommonInfoRAW: Kodak CommonInfo raw identification.
#include "fileinf/src/FileTypeKodakCommonInfoRAW.h"

#include "fileinf/src/FileInfo.h"

using namespace FileInf;

// Fills the record from two little-endian words and fixed values; a file too short for those words
// is declined by the throwing read.
bool FileTypeKodakCommonInfoRAW::identify()
{
    FInfo.setWidth(requireUInt16LE(88));
    FInfo.setHeight(requireUInt16LE(90));
    FInfo.setBitsPerPixel(24);
    FInfo.setByteOrder(boLSB);
    FInfo.setDeviceBrand("Kodak");
    FInfo.setFileType(ftKodakCommonInfoRAW);
    return true;
}
