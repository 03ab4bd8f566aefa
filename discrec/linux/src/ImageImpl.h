// DiscRec::Linux::ImageImpl: the image stream of one disc as the image library produces it,
// and its size. The stream is produced by a thread of the image library while the drive
// library consumes it; the last owner stops and releases it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The image library's and the drive library's stream record (the same C structure, declared
// by each library in its own way; see ImageImpl.cpp).
struct burn_source;

namespace DiscRec::Linux {

/// A file of the image as it was when it was added.
struct ImageSource {
    std::string FPath;
    uint64_t FDevice = 0;
    uint64_t FInode = 0;
    uint64_t FSize = 0;
    int64_t FModified = 0; // nanoseconds
};

class ImageImpl {
public:
    ImageImpl(::burn_source* source, uint32_t totalBlocks, std::vector<ImageSource> sources);
    ~ImageImpl();
    ImageImpl(const ImageImpl&) = delete;
    ImageImpl& operator=(const ImageImpl&) = delete;

    ::burn_source* source() const { return FSource; }
    uint32_t totalBlocks() const { return FTotalBlocks; }
    /// The files that are not what they were when added (gone, replaced, changed): the image
    /// library writes zeros for a file it cannot read and only tells so in its messages.
    std::vector<std::string> changedSources() const;

private:
    ::burn_source* FSource; // one reference, owned
    uint32_t FTotalBlocks;
    std::vector<ImageSource> FSources;
};

} // namespace DiscRec::Linux
