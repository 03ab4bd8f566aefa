// A data view over bytes in memory, exactly as long as they are, for the reassembly tests;
// it counts the bytes asked for.
#pragma once

#include "foundation/src/Utils/DataView.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

class BytesView : public Utils::DataView {
public:
    explicit BytesView(std::vector<uint8_t> bytes)
        : FBytes(std::move(bytes))
    {
    }

    uint32_t blockSize() const override { return 1; }
    uint64_t blockCount() const override { return FBytes.size(); }
    uint32_t maxSpan() const override { return FBytes.empty() ? 1 : uint32_t(std::min<size_t>(FBytes.size(), 1u << 30)); }
    uint64_t spanStart(uint64_t) const override { return 0; }
    const uint8_t* data(uint64_t offset, uint32_t length) override
    {
        FRequested += length;
        if (offset > FBytes.size() || length > FBytes.size() - offset)
            return nullptr;
        return FBytes.data() + offset;
    }

    std::vector<uint8_t>& bytes() { return FBytes; }
    uint64_t requested() const { return FRequested; }

private:
    std::vector<uint8_t> FBytes;
    uint64_t FRequested = 0;
};

/// Big-endian writers for building atoms.
inline void putBE32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}
inline void putBE64(std::vector<uint8_t>& out, uint64_t value)
{
    putBE32(out, uint32_t(value >> 32));
    putBE32(out, uint32_t(value));
}
inline void putText(std::vector<uint8_t>& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

/// An atom: size, type, body.
inline std::vector<uint8_t> atom(const std::string& type, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> out;
    putBE32(out, uint32_t(8 + body.size()));
    putText(out, type);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
/// Several atoms one after the other.
inline std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

} // namespace TestSupport
