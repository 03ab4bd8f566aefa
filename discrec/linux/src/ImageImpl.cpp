// Built beside the drive library's header only: the image library declares the same stream
// record under another name, so the two never meet in one file.
#include "discrec/linux/src/ImageImpl.h"

#include <libburn/libburn.h>

#include <sys/stat.h>

using namespace DiscRec::Linux;

ImageImpl::ImageImpl(::burn_source* source, uint32_t totalBlocks, std::vector<ImageSource> sources)
    : FSource(source)
    , FTotalBlocks(totalBlocks)
    , FSources(std::move(sources))
{
}

ImageImpl::~ImageImpl()
{
    auto* source = reinterpret_cast<burn::burn_source*>(FSource);
    // Ends the producing thread, also when the stream was never read or read only in part.
    if (source->cancel)
        source->cancel(source);
    burn::burn_source_free(source);
}

std::vector<std::string> ImageImpl::changedSources() const
{
    std::vector<std::string> changed;
    for (const ImageSource& source : FSources) {
        struct stat status { };
        if (::lstat(source.FPath.c_str(), &status) != 0 || !S_ISREG(status.st_mode)
            || status.st_dev != source.FDevice || status.st_ino != source.FInode
            || uint64_t(status.st_size) != source.FSize
            || int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec != source.FModified)
            changed.push_back(source.FPath);
    }
    return changed;
}
