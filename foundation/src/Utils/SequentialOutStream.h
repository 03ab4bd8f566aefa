// Utils::SequentialOutStream: a sink of bytes written front to back.
#pragma once

#include <cstdint>

namespace Utils {

class SequentialOutStream {
public:
    virtual ~SequentialOutStream() = default;

    /// Takes up to size bytes from the buffer and answers how many; 0 on every failure.
    virtual uint32_t write(const void* buffer, uint32_t size) = 0;
    virtual bool isWritable() const = 0;
};

} // namespace Utils
