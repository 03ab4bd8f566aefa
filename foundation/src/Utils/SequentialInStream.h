// Utils::SequentialInStream: a source of bytes read front to back.
#pragma once

#include <cstdint>

namespace Utils {

class SequentialInStream {
public:
    virtual ~SequentialInStream() = default;

    /// More bytes can be read.
    virtual bool hasMore() = 0;
    /// Copies up to size bytes into the buffer and answers how many; 0 at the end of the
    /// data and on every failure.
    virtual uint32_t read(void* buffer, uint32_t size) = 0;
    /// Passes over count bytes and answers how many were passed.
    virtual uint32_t skip(uint32_t count) = 0;
};

} // namespace Utils
