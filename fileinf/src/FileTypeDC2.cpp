// FileInf::FileTypeDC2: Kodak DC20/DCS200 identification.
#include "fileinf/src/FileTypeDC2.h"

#include "fileinf/src/FileInfo.h"

using namespace FileInf;

// Recognizes a picture by the 0xFFFF word at offset 28, then uses the file size stored at offset 6
// as the key into a small camera table.
bool FileTypeDC2::identify()
{
    if (requireUInt16LE(28) != 0xFFFF)
        return false;
    const uint32_t size = requireUInt32LE(6);
    FInfo.setByteOrder(boLSB);
    FInfo.setEstimatedFileSize(size);
    struct Camera {
        uint32_t size;
        const char* model;
        uint32_t width;
        uint32_t height;
        uint32_t bitsPerPixel;
    };
    static const Camera Cameras[] = {
        { 62464, "DC20", 249, 242, 4 },
        { 124928, "DC20", 501, 242, 8 },
        { 1652736, "DCS200", 1536, 1024, 8 },
    };
    // A size of 124928 picks the second row: DC20, 501 by 242 at 8 bits. A size in no row still
    // gives ftDC2, but without brand, model or dimensions.
    for (const Camera& camera : Cameras) {
        if (camera.size == size) {
            FInfo.setDeviceBrand("Kodak");
            FInfo.setDeviceModel(camera.model);
            FInfo.setWidth(camera.width);
            FInfo.setHeight(camera.height);
            FInfo.setBitsPerPixel(camera.bitsPerPixel);
        }
    }
    FInfo.setFileType(ftDC2);
    return true;
}
