// FileInf::FileTypeMID.
#include "fileinf/src/FileTypeMID.h"

#include "fileinf/src/FileInfo.h"

#include <cstring>

using namespace FileInf;

bool FileTypeMID::identify()
{
    const uint8_t* header = requireData(0, 14);
    const uint32_t headerLength = Utils::readBigEndian32(header + 4);
    const uint16_t tracks = Utils::readBigEndian16(header + 10);

    // 64-bit: a header or track length near 4 GiB must not wrap the position.
    uint64_t position = uint64_t(headerLength) + 8;
    for (uint32_t track = 0; track < tracks; ++track) {
        // A file that holds fewer tracks than announced and ends right after the last one
        // ends there, like a file followed by other data.
        if (position == FSize)
            break;
        const uint8_t* chunk = requireData(position, 8);
        if (std::memcmp(chunk, "MTrk", 4) != 0)
            break;
        position += 8 + uint64_t(Utils::readBigEndian32(chunk + 4));
    }

    FInfo.setAudioChannels(tracks);
    FInfo.setByteOrder(boMSB);
    FInfo.setFileType(ftMID);
    FInfo.setEstimatedFileSize(position);
    return true;
}
