// OEM::RecordReader: reads the fields of OEM records from a stream. Every read must deliver
// all the bytes asked for. A length read from the stream is trusted only as far as the
// stream can hold it: before bytes are allocated for it, it is checked against what a
// random-access stream has left, and from a plain sequential stream the bytes are gathered
// in pieces, so that a forged length costs no more memory than the data that is there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Utils {
class SequentialInStream;
class RandomAccessStream;
}

namespace OEM {

class RecordReader {
public:
    /// Groups nested deeper than this below the root are refused.
    static constexpr int32_t MaxDepth = 32;

    explicit RecordReader(Utils::SequentialInStream& stream);

    bool read(void* buffer, uint32_t size);
    /// The bytes equal the marker.
    bool expect(std::string_view marker);
    bool readU8(uint8_t& value);
    bool readU16(uint16_t& value);
    bool readU32(uint32_t& value);
    bool readU64(uint64_t& value);
    /// A 16-bit length and that many bytes, taken up to the first zero byte.
    bool readText(std::string& text);
    /// length bytes, taken up to the first zero byte.
    bool readText(uint16_t length, std::string& text);
    /// length bytes; false (nothing kept) when the stream cannot hold them.
    bool readBytes(uint32_t length, std::vector<uint8_t>& bytes);

    /// A stored name "Name|Tag": the name before the first "|", the type tag after it.
    static void splitStoredName(const std::string& stored, std::string& name, std::string& type);

private:
    Utils::SequentialInStream& FStream;
    Utils::RandomAccessStream* FRandomAccess = nullptr; // FStream, when it knows its size
};

} // namespace OEM
