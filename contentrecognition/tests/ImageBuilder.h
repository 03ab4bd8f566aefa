// Test helper: builds a device image block by block from real files, synthetic headers and
// foreign data, and keeps the map of the files a content scan must report there.
#pragma once

#include "contentrecognition/src/ContentTypeDefinition.h"
#include "contentrecognition/tests/ContentScanFakes.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace ScanFakes {

class ImageBuilder {
public:
    explicit ImageBuilder(uint64_t blocks, uint32_t blockSize = 512)
        : FBlockSize(blockSize)
        , FBytes(blocks * blockSize, 0)
    {
    }

    /// A file the scan must find at the block: its type's definition says how far the scan
    /// takes it (its own size, or up to the next file for a signature-only type).
    void placeFile(uint64_t block, const std::vector<uint8_t>& bytes, const std::string& classSuffix,
        const ContentTypeDefinition& definition, FileInf::EFileType type)
    {
        const uint64_t at = block * FBlockSize;
        write(at, bytes);
        FFiles.push_back(Placed { at, bytes.size(), classSuffix, &definition, type });
    }

    /// Bytes that belong to no file of their own.
    void placeForeign(uint64_t block, const std::vector<uint8_t>& bytes) { write(block * FBlockSize, bytes); }

    /// Random bytes over whole blocks, each block starting with a byte no header starts with.
    void placeRandom(uint64_t block, uint64_t blocks, uint32_t seed)
    {
        std::mt19937 random(seed);
        std::vector<uint8_t> bytes(blocks * FBlockSize);
        for (uint8_t& byte : bytes)
            byte = uint8_t(random());
        for (uint64_t b = 0; b < blocks; ++b)
            bytes[b * FBlockSize] = 'Z';
        placeForeign(block, bytes);
    }

    std::vector<uint8_t>& bytes() { return FBytes; }

    /// What the scan must report, in the order of the files.
    std::vector<Found> expected() const
    {
        std::vector<Placed> files = FFiles;
        std::sort(
            files.begin(), files.end(), [](const Placed& a, const Placed& b) { return a.Offset < b.Offset; });
        std::vector<Found> result;
        for (size_t i = 0; i < files.size(); ++i) {
            const Placed& file = files[i];
            uint64_t end = file.Offset + file.Size;
            if (file.Definition->SizeCalculationMethod == scmNextHeader) {
                // Open until the next file begins, the first examined position past its
                // maximum size, or the end of the image.
                const uint64_t reach = file.Offset + file.Definition->MaxAllowedSize;
                end = std::min<uint64_t>(FBytes.size(), (reach + FBlockSize - 1) / FBlockSize * FBlockSize);
                if (i + 1 < files.size())
                    end = std::min(end, files[i + 1].Offset);
            }
            result.push_back(found(file.ClassSuffix, file.Offset, end, file.Type));
        }
        return result;
    }

    static std::vector<uint8_t> readFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            throw std::runtime_error("cannot read " + path);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    struct Placed {
        uint64_t Offset;
        uint64_t Size;
        std::string ClassSuffix;
        const ContentTypeDefinition* Definition;
        FileInf::EFileType Type;
    };

    void write(uint64_t at, const std::vector<uint8_t>& bytes)
    {
        if (at + bytes.size() > FBytes.size())
            throw std::out_of_range("placed beyond the image");
        std::copy(bytes.begin(), bytes.end(), FBytes.begin() + ptrdiff_t(at));
    }

    uint32_t FBlockSize;
    std::vector<uint8_t> FBytes;
    std::vector<Placed> FFiles;
};

} // namespace ScanFakes
