// Test helpers of the JPEG reassembly tests: fixtures, images built in memory from pieces of
// photos and foreign blocks, a run of the analyzer over such an image, and djpeg as the oracle
// that the reassembled file decodes.
#pragma once

#include "defragmenter/src/Defragmenter/DefragBlockSize.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/DefragContentAnalyzerJpeg.h"
#include "foundation/src/Files/FileSystem.h"
#include "foundation/src/Utils/ExtentSet.h"
#include "foundation/src/Utils/PointerRandomAccessStream.h"
#include "foundation/src/Utils/RandomAccessStreamDataView.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace JpegTest {

using Bytes = std::vector<uint8_t>;

inline Bytes readFixture(const std::string& name)
{
    std::ifstream in(std::string(TEST_DATA_DIR) + "/" + name, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read fixture " + name);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Bytes randomBytes(size_t length, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes bytes(length);
    for (uint8_t& byte : bytes)
        byte = uint8_t(random());
    return bytes;
}

/// Where the first scan's entropy-coded data begins and where the EOI stands, by a plain marker
/// walk (the test's own, independent of the code under test).
struct ScanBounds {
    uint64_t FDataBegin = 0;
    uint64_t FEoi = 0;
};

inline ScanBounds scanBounds(const Bytes& jpeg)
{
    ScanBounds bounds;
    size_t at = 2;
    while (at + 4 <= jpeg.size()) {
        if (jpeg[at] != 0xFF)
            break;
        const uint8_t code = jpeg[at + 1];
        const size_t length = size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (code == 0xDA) {
            bounds.FDataBegin = at + 2 + length;
            break;
        }
        at += 2 + length;
    }
    bounds.FEoi = jpeg.size() - 2;
    return bounds;
}

/// An image in memory, read through the same view classes as an image file.
class MemoryImage {
public:
    explicit MemoryImage(Bytes bytes)
        : FBytes(std::move(bytes))
        , FStream(FBytes.data(), FBytes.size())
        , FView(&FStream)
    {
    }
    Utils::DataView& view() { return FView; }
    const Bytes& bytes() const { return FBytes; }

    Bytes read(const Utils::ExtentSet& extents) const
    {
        Bytes out;
        for (const Utils::Extent& extent : extents)
            out.insert(out.end(), FBytes.begin() + long(extent.begin()), FBytes.begin() + long(extent.end()));
        return out;
    }

private:
    Bytes FBytes;
    Utils::PointerRandomAccessStream FStream;
    Utils::RandomAccessStreamDataView FView;
};

struct Assembly {
    ContentRecognition::EAssembleResult FResult = ContentRecognition::arFailed;
    Utils::ExtentSet FExtents;
    Bytes FFile;
    size_t FSections = 0;
    size_t FGaps = 0;
    FileInf::EFileType FType = FileInf::ftNone;
};

/// A view over bytes in blocks of one byte; data in [unreadableBegin, unreadableEnd) cannot be had.
class BytesView : public Utils::DataView {
public:
    explicit BytesView(Bytes bytes, uint64_t unreadableBegin = 0, uint64_t unreadableEnd = 0)
        : FBytes(std::move(bytes))
        , FUnreadableBegin(unreadableBegin)
        , FUnreadableEnd(unreadableEnd)
    {
    }
    uint32_t blockSize() const override { return 1; }
    uint64_t blockCount() const override { return FBytes.size(); }
    uint32_t maxSpan() const override { return 1u << 20; }
    const uint8_t* data(uint64_t offset, uint32_t length) override
    {
        if (offset > FBytes.size() || length > FBytes.size() - offset)
            return nullptr;
        if (offset < FUnreadableEnd && offset + length > FUnreadableBegin)
            return nullptr;
        return FBytes.data() + offset;
    }

private:
    Bytes FBytes;
    uint64_t FUnreadableBegin;
    uint64_t FUnreadableEnd;
};

inline constexpr uint64_t MaxJpegSize = uint64_t(1) << 30;

inline Assembly assemble(MemoryImage& image, uint64_t position, bool lookahead = true, bool verbose = false)
{
    ContentRecognition::Jpeg::DefragContentAnalyzerJpeg analyzer(image.view(), position, MaxJpegSize);
    analyzer.setLookahead(lookahead);
    analyzer.setVerbose(verbose);
    Assembly result;
    result.FResult = analyzer.assembleFile();
    result.FType = analyzer.fileType();
    const ContentRecognition::FileLayout& layout = analyzer.layout();
    result.FSections = layout.sectionCount();
    for (const auto& section : layout.sections())
        result.FGaps += section.gaps().size();
    layout.toExtents(position, result.FExtents);
    result.FFile = image.read(result.FExtents);
    return result;
}

/// djpeg's complaints about the file (its standard error), or "exit N" when it failed without
/// one; empty when it decoded the file cleanly. Needs djpeg (libjpeg-turbo-progs).
inline std::string djpegComplaints(const Bytes& jpeg)
{
    const std::string name = Files::tempFileName("kn_jpeg_%.jpg");
    if (name.empty())
        return "cannot create a temporary file";
    {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
        if (!out.flush()) {
            std::filesystem::remove(name);
            return "cannot write the temporary file";
        }
    }
    const std::string errors = name + ".err";
    // Both names are our own temporary files (digits only), so quoting them is enough.
    const std::string command = "djpeg -outfile /dev/null '" + name + "' 2>'" + errors + "'";
    const int status = std::system(command.c_str());
    std::ifstream in(errors);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::error_code ignored;
    std::filesystem::remove(name, ignored);
    std::filesystem::remove(errors, ignored);
    if (text.empty() && status != 0)
        text = "exit " + std::to_string(status);
    return text;
}

inline bool haveDjpeg() { return std::system("djpeg -version >/dev/null 2>&1") == 0; }

} // namespace JpegTest
