// DiscRec::Linux::ImageImpl: the image stream of one disc as the image library produces it,
// and its size. The stream is produced by a thread of the image library while the drive
// library consumes it; the last owner stops and releases it.
#pragma once

#include <cstdint>

// The image library's and the drive library's stream record (the same C structure, declared
// by each library in its own way; see ImageImpl.cpp).
struct burn_source;

namespace DiscRec::Linux {

class ImageImpl {
public:
    ImageImpl(::burn_source* source, uint32_t totalBlocks);
    ~ImageImpl();
    ImageImpl(const ImageImpl&) = delete;
    ImageImpl& operator=(const ImageImpl&) = delete;

    ::burn_source* source() const { return FSource; }
    uint32_t totalBlocks() const { return FTotalBlocks; }

private:
    ::burn_source* FSource; // one reference, owned
    uint32_t FTotalBlocks;
};

} // namespace DiscRec::Linux
