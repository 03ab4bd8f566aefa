/*
 * Encodes record fields into small local buffers and passes them through one write. FOK latches
 * the first short write and turns later calls into no-ops, so a caller can write a whole record
 * and ask ok() once at the end.
 */
#include "application/src/OEM/RecordWriter.h"

#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/SequentialOutStream.h"

namespace OEM {

void RecordWriter::write(const void* data, uint32_t size)
{
    if (!FOK || size == 0)
        return;
    FOK = FStream.write(data, size) == size;
}

void RecordWriter::write(std::string_view bytes)
{
    write(bytes.data(), uint32_t(bytes.size()));
}

void RecordWriter::writeU16(uint16_t value)
{
    uint8_t bytes[2];
    Utils::writeBigEndian16(bytes, value);
    write(bytes, sizeof bytes);
}

void RecordWriter::writeU32(uint32_t value)
{
    uint8_t bytes[4];
    Utils::writeBigEndian32(bytes, value);
    write(bytes, sizeof bytes);
}

void RecordWriter::writeU64(uint64_t value)
{
    uint8_t bytes[8];
    Utils::writeBigEndian64(bytes, value);
    write(bytes, sizeof bytes);
}

void RecordWriter::writeText(std::string_view text)
{
    // The cast keeps only 16 bits: 65,537 bytes would announce a length of 1.
    writeU16(uint16_t(text.size()));
    write(text);
}

} // namespace OEM
