// FileInf::MPIndex: the picture list of a multi-picture (MPF) JPEG file, read from the MP index
// in the APP2 "MPF" segment of its first picture.
#pragma once

#include <cstdint>
#include <vector>

namespace Utils {
class DataView;
}

namespace FileInf {

class MPIndex {
public:
    struct Picture {
        uint64_t Start; // from the start of the file
        uint64_t Size;
    };

    /// Reads the index of the segment whose marker lies at mpfOffset, reading nothing at or
    /// beyond limit. False when the index cannot be read or does not hold: no MP header, no
    /// entry list for the announced pictures, a first entry that is not the first picture, or a
    /// further picture that does not begin with an SOI marker inside the limit.
    bool read(Utils::DataView& view, uint64_t mpfOffset, uint64_t limit);

    /// The pictures after the first, in index order.
    const std::vector<Picture>& furtherPictures() const { return FPictures; }
    uint32_t imageCount() const { return FImageCount; }
    /// The end of the last picture the index lists after the first; 0 when it lists none.
    uint64_t furtherPicturesEnd() const;

private:
    bool readIndex(Utils::DataView& view, uint64_t mpfOffset, uint64_t limit);

    std::vector<Picture> FPictures;
    uint32_t FImageCount = 0;
};

} // namespace FileInf
