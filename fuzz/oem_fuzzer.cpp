// The OEM file reader: whatever it accepts it holds as a tree that writes back to bytes
// which read again into the same bytes; lookups on the names it found never crash. Read
// once from a stream that knows its size and once from one that does not.
#include "application/src/OEM/File.h"
#include "application/src/OEM/OEMError.h"
#include "foundation/src/Utils/PointerRandomAccessStream.h"
#include "foundation/src/Utils/SequentialInStream.h"
#include "foundation/src/Utils/SequentialOutStream.h"
#include "fuzz/QuietLogs.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class Sequential : public Utils::SequentialInStream {
public:
    Sequential(const uint8_t* data, size_t size)
        : FData(data)
        , FSize(size)
    {
    }
    bool hasMore() override { return FPosition < FSize; }
    uint32_t read(void* buffer, uint32_t size) override
    {
        const uint32_t count = uint32_t(std::min<size_t>(size, FSize - FPosition));
        if (count)
            std::memcpy(buffer, FData + FPosition, count);
        FPosition += count;
        return count;
    }
    uint32_t skip(uint32_t count) override
    {
        const uint32_t passed = uint32_t(std::min<size_t>(count, FSize - FPosition));
        FPosition += passed;
        return passed;
    }

private:
    const uint8_t* FData;
    size_t FSize;
    size_t FPosition = 0;
};

class Collect : public Utils::SequentialOutStream {
public:
    uint32_t write(const void* buffer, uint32_t size) override
    {
        data.append(static_cast<const char*>(buffer), size);
        return size;
    }
    bool isWritable() const override { return true; }
    std::string data;
};

void lookAround(const OEM::Group& group)
{
    for (int32_t i = 0; i < group.valueCount(); ++i) {
        const auto& value = group.valueAt(i);
        try {
            // A name with "/" or ".." is a path, perhaps to nothing.
            if (group.hasValue(value.name()))
                (void)group.value(value.name()).content().asString();
        } catch (const OEM::OEMError&) {
            // ".." at the root
        }
    }
    for (int32_t i = 0; i < group.groupCount(); ++i) {
        const auto& child = group.groupAt(i);
        try {
            if (group.hasGroup(child.name()))
                (void)group.group(child.name()).path();
        } catch (const OEM::OEMError&) {
            // ".." at the root
        }
        lookAround(child);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::quietLogs();
    OEM::File file;
    Utils::PointerRandomAccessStream stream(data, size);
    const bool accepted = file.read(stream);
    Sequential sequential(data, size);
    OEM::File second;
    if (second.read(sequential) != accepted)
        std::abort();
    if (!accepted)
        return 0;
    lookAround(file.root());

    Collect once;
    if (!file.write(once))
        std::abort();
    OEM::File again;
    Utils::PointerRandomAccessStream written(once.data.data(), once.data.size());
    if (!again.read(written))
        std::abort();
    Collect twice;
    if (!again.write(twice) || twice.data != once.data)
        std::abort();
    return 0;
}
