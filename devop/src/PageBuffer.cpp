#include "devop/src/PageBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

using namespace DevOp;

namespace {

void release(uint8_t* data)
{
    if (data)
        ::operator delete[](data, std::align_val_t(PageBuffer::PageSize));
}

} // namespace

PageBuffer::~PageBuffer() { release(FData); }

bool PageBuffer::resize(size_t bytes)
{
    if (bytes == FSize)
        return true;
    if (bytes > MaxBytes)
        return false;
    uint8_t* fresh = nullptr;
    if (bytes != 0) {
        const size_t rounded = (bytes + PageSize - 1) / PageSize * PageSize;
        fresh = static_cast<uint8_t*>(::operator new[](rounded, std::align_val_t(PageSize), std::nothrow));
        if (!fresh)
            return false;
        std::memset(fresh, 0, rounded);
        if (FData)
            std::memcpy(fresh, FData, std::min(bytes, FSize));
    }
    release(FData);
    FData = fresh;
    FSize = bytes;
    return true;
}
