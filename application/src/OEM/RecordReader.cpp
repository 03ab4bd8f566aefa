/*
 * Decodes the fields of OEM records from one shared stream. The fixed-width reads fill a small
 * local buffer through read, convert it from big-endian and store the result only after all bytes
 * came. Text and blob reads build on the same read, after a length field has said how much to
 * take. Bytes consumed by a failed call are not put back, so a record cannot be resumed after the
 * first false.
 */
#include "application/src/OEM/RecordReader.h"

#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/RandomAccessStream.h"
#include "foundation/src/Utils/SequentialInStream.h"

#include <algorithm>
#include <cstring>

namespace OEM {

namespace {
    // The piece in which bytes of a sequential stream of unknown size are gathered.
    constexpr uint32_t PieceSize = 1u << 20;
}

RecordReader::RecordReader(Utils::SequentialInStream& stream)
    : FStream(stream)
    , FRandomAccess(dynamic_cast<Utils::RandomAccessStream*>(&stream))
{
}

bool RecordReader::read(void* buffer, uint32_t size)
{
    // An empty request succeeds without touching the stream, even at its end.
    if (size == 0)
        return true;
    return FStream.read(buffer, size) == size;
}

bool RecordReader::expect(std::string_view marker)
{
    char bytes[8];
    if (marker.size() > sizeof bytes || !read(bytes, uint32_t(marker.size())))
        return false;
    return std::memcmp(bytes, marker.data(), marker.size()) == 0;
}

bool RecordReader::readU8(uint8_t& value)
{
    return read(&value, 1);
}

bool RecordReader::readU16(uint16_t& value)
{
    uint8_t bytes[2];
    if (!read(bytes, sizeof bytes))
        return false;
    value = Utils::readBigEndian16(bytes);
    return true;
}

bool RecordReader::readU32(uint32_t& value)
{
    uint8_t bytes[4];
    if (!read(bytes, sizeof bytes))
        return false;
    value = Utils::readBigEndian32(bytes);
    return true;
}

bool RecordReader::readU64(uint64_t& value)
{
    uint8_t bytes[8];
    if (!read(bytes, sizeof bytes))
        return false;
    value = Utils::readBigEndian64(bytes);
    return true;
}

bool RecordReader::readText(std::string& text)
{
    uint16_t length = 0;
    return readU16(length) && readText(length, text);
}

bool RecordReader::readText(uint16_t length, std::string& text)
{
    text.clear();
    if (length == 0)
        return true;
    text.resize(length);
    if (!read(text.data(), length)) {
        text.clear();
        return false;
    }
    // All length bytes are consumed before the cut, so the stream already stands at the next
    // field: five bytes "ab", zero, "cd" give "ab".
    text.resize(strnlen(text.data(), length));
    return true;
}

bool RecordReader::readBytes(uint32_t length, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    if (length == 0)
        return true;
    if (FRandomAccess) {
        const uint64_t size = FRandomAccess->size();
        const uint64_t position = FRandomAccess->position();
        // The test position > size comes first because the unsigned subtraction would otherwise
        // wrap. With size 100 and position 90, a length of 11 is refused before anything is
        // allocated.
        if (size == Utils::InvalidPosition || position == Utils::InvalidPosition || position > size
            || length > size - position)
            return false;
        bytes.resize(length);
        if (read(bytes.data(), length))
            return true;
        // Swapping with an empty vector releases the storage; clear would keep the capacity.
        std::vector<uint8_t>().swap(bytes);
        return false;
    }
    uint32_t done = 0;
    while (done < length) {
        // A length of 2.5 MiB is gathered as 1 MiB, 1 MiB and 0.5 MiB, and each piece must arrive
        // before the vector grows again.
        const uint32_t piece = std::min(PieceSize, length - done);
        bytes.resize(size_t(done) + piece);
        if (!read(bytes.data() + done, piece)) {
            std::vector<uint8_t>().swap(bytes);
            return false;
        }
        done += piece;
    }
    return true;
}

void RecordReader::splitStoredName(const std::string& stored, std::string& name, std::string& type)
{
    // Without a bar, find gives npos and substr takes the whole text. "A|B|C" splits into "A" and
    // "B|C".
    const auto bar = stored.find('|');
    name = stored.substr(0, bar);
    type = bar == std::string::npos ? std::string() : stored.substr(bar + 1);
}

} // namespace OEM
