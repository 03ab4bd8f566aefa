// The JPEG reassembly analyzer over the input cut into 16 KiB pieces with foreign blocks between,
// as a fragmented photo lies on a card: the last input byte chooses after which pieces a block
// of zeros or of noise follows (bits 0 to 6) and which of the two (bit 7).
#include "defragmenter/src/Defragmenter/Jpeg/Impl/DefragContentAnalyzerJpeg.h"
#include "fuzz/QuietLogs.h"
#include "foundation/src/Utils/ExtentSet.h"
#include "foundation/src/Utils/PointerRandomAccessStream.h"
#include "foundation/src/Utils/RandomAccessStreamDataView.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    Fuzz::quietLogs();
    constexpr size_t Piece = 16384;
    const uint8_t control = data[size - 1];
    std::vector<uint8_t> image;
    uint32_t noise = 0x9E3779B9u ^ uint32_t(size);
    for (size_t at = 0, piece = 0; at < size; at += Piece, ++piece) {
        const size_t end = at + Piece < size ? at + Piece : size;
        image.insert(image.end(), data + at, data + end);
        if (end < size && piece < 7 && (control >> piece) & 1) {
            for (size_t i = 0; i < Piece; ++i) {
                noise = noise * 1664525u + 1013904223u;
                image.push_back((control & 0x80) ? uint8_t(noise >> 24) : 0);
            }
        }
    }
    image.resize((image.size() + 511) / 512 * 512 + 512, 0);
    Utils::PointerRandomAccessStream stream(image.data(), image.size());
    Utils::RandomAccessStreamDataView view(&stream);
    ContentRecognition::Jpeg::DefragContentAnalyzerJpeg analyzer(view, 0, uint64_t(1) << 30);
    analyzer.setVerbose((control & 0x40) != 0);
    const ContentRecognition::EAssembleResult result = analyzer.assembleFile();
    if (result == ContentRecognition::arInexact)
        __builtin_trap(); // the JPEG analyzer is exact or fails
    if (result == ContentRecognition::arExact) {
        Utils::ExtentSet extents;
        analyzer.layout().toExtents(0, extents);
        if (extents.empty() || extents.endPos() > view.size() || extents.sum() != analyzer.layout().logicalLength())
            __builtin_trap(); // a layout that is not the file's bytes on the image
    }
    return 0;
}
