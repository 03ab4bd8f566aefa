// KN::FileWriter: the host's sink for the bytes of one found file. The engine's writer thread
// calls it, never concurrently for one writer: write for every piece in order, then finish
// when every byte arrived or abort when the copy failed or was cancelled.
#pragma once

#include <cstdint>

namespace KN {

class FileWriter {
public:
    virtual ~FileWriter() = default;
    /// Appends the bytes; false stops the file's copy and it is reported cancelled.
    virtual bool write(const uint8_t* bytes, uint32_t length) = 0;
    /// The copy failed or was cancelled: the sink discards what it holds.
    virtual void abort() = 0;
    /// Every byte was written.
    virtual void finish() = 0;
};

} // namespace KN
