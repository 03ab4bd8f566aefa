// The QuickTime samples of tests/data with what ffprobe recorded of them, and an image builder
// that lays a file's pieces out between foreign blocks.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace TestSupport {

inline std::vector<uint8_t> readSample(const std::string& name)
{
    std::ifstream in(std::string(TEST_DATA_DIR) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Packet {
    uint32_t stream = 0;
    std::string codecType;
    uint64_t pos = 0;
    uint32_t size = 0;
};

/// ffprobe's packets of one sample, in the order it listed them.
inline std::vector<Packet> probedPackets(const std::string& name)
{
    std::ifstream in(std::string(TEST_DATA_DIR) + "/qt_packets.tsv");
    std::vector<Packet> packets;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string file;
        Packet packet;
        fields >> file >> packet.stream >> packet.codecType >> packet.pos >> packet.size;
        if (file == name)
            packets.push_back(packet);
    }
    return packets;
}

/// Foreign data that holds no atom type: a fixed pseudo-random sequence.
inline std::vector<uint8_t> foreignBytes(size_t count, uint32_t seed)
{
    std::vector<uint8_t> bytes(count);
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = uint8_t(state >> 24);
    }
    return bytes;
}

/// An image assembled piece by piece: file bytes and foreign bytes.
class ImageBuilder {
public:
    ImageBuilder& foreign(size_t count)
    {
        const auto bytes = foreignBytes(count, ++FSeed);
        FImage.insert(FImage.end(), bytes.begin(), bytes.end());
        return *this;
    }
    ImageBuilder& piece(const std::vector<uint8_t>& file, size_t begin, size_t end)
    {
        FImage.insert(FImage.end(), file.begin() + begin, file.begin() + end);
        return *this;
    }
    /// Foreign bytes up to the next multiple of the alignment.
    ImageBuilder& alignTo(size_t alignment)
    {
        if (FImage.size() % alignment != 0)
            foreign(alignment - FImage.size() % alignment);
        return *this;
    }
    size_t size() const { return FImage.size(); }
    std::vector<uint8_t>& image() { return FImage; }

private:
    std::vector<uint8_t> FImage;
    uint32_t FSeed = 0;
};

} // namespace TestSupport
