// FileInf::FileTypeMTS.
#include "fileinf/src/FileTypeMTS.h"

#include "fileinf/src/FileInfo.h"

using namespace FileInf;

namespace {
// Recognises transport streams by the regular distance of their sync bytes: it finds the first
// one, derives the packet size from the second and then tests a long run at that spacing.
constexpr uint8_t SyncByte = 0x47;
constexpr uint64_t PlainPacketSize = 188;
constexpr uint64_t PacketSizeChoices = 20; // 188 to 207 bytes
constexpr uint64_t PacketsChecked = 200;
} // namespace

bool FileTypeMTS::identify()
{
    uint64_t start = 0;
    if (requireUInt8(0) != SyncByte) {
        if (requireUInt8(4) != SyncByte)
            return false;
        start = 4; // 192-byte packets with a time-code prefix (M2TS)
    }

    uint64_t packetSize = 0;
    // The smallest distance that fits wins. With start 4 and the next sync byte at 196, extra is 4
    // and the packet size 192.
    for (uint64_t extra = 0; extra < PacketSizeChoices && packetSize == 0; ++extra) {
        if (requireUInt8(start + PlainPacketSize + extra) == SyncByte)
            packetSize = PlainPacketSize + extra;
    }
    if (packetSize == 0)
        return false;

    // For 188-byte packets from offset 0 the last byte tested lies at 199 * 188 = 37412.
    for (uint64_t packet = 0; packet < PacketsChecked; ++packet) {
        if (requireUInt8(start + packet * packetSize) != SyncByte)
            return false;
    }
    FInfo.setFileType(ftMTS);
    return true;
}
