// Built beside the drive library's header only: the image library declares the same stream
// record under another name, so the two never meet in one file.
#include "discrec/linux/src/ImageImpl.h"

#include <libburn/libburn.h>

using namespace DiscRec::Linux;

ImageImpl::ImageImpl(::burn_source* source, uint32_t totalBlocks)
    : FSource(source)
    , FTotalBlocks(totalBlocks)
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
