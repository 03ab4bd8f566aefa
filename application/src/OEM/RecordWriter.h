// OEM::RecordWriter: writes the fields of OEM records, big-endian, to a stream; after the
// first short write it writes nothing more and ok() stays false.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Utils {
class SequentialOutStream;
}

namespace OEM {

class RecordWriter {
public:
    explicit RecordWriter(Utils::SequentialOutStream& stream)
        : FStream(stream)
    {
    }

    bool ok() const { return FOK; }
    void write(const void* data, uint32_t size);
    void write(std::string_view bytes);
    void writeU8(uint8_t value) { write(&value, 1); }
    void writeU16(uint16_t value);
    void writeU32(uint32_t value);
    void writeU64(uint64_t value);
    /// The 16-bit length and the bytes; the caller has checked that the length fits.
    void writeText(std::string_view text);

    /// The name, with "|" and the type tag after it when there is one.
    static std::string storedName(const std::string& name, const std::string& type)
    {
        return type.empty() ? name : name + "|" + type;
    }

private:
    Utils::SequentialOutStream& FStream;
    bool FOK = true;
};

} // namespace OEM
