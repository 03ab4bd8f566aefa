// Utils::Linux::UnbufferedReader: positioned reads of a descriptor's file or device that
// bypass the system's page cache and read-ahead, for reading again what a buffered read
// failed on. Through the page cache one unreadable sector fails the whole read-ahead window
// around it, good sectors included, and every retry reads the bad one again; an O_DIRECT
// descriptor reads just the sectors asked for. Where O_DIRECT is refused, a descriptor of
// its own with POSIX_FADV_RANDOM stands in.
#pragma once

#include <cstdint>
#include <mutex>

namespace Utils::Linux {

class UnbufferedReader {
public:
    /// The descriptor is not owned; the reader opens the same file again, read-only, at the
    /// first read.
    explicit UnbufferedReader(int handle);
    ~UnbufferedReader();
    UnbufferedReader(const UnbufferedReader&) = delete;
    UnbufferedReader& operator=(const UnbufferedReader&) = delete;

    /// As readFully: 0 or the errno, done short only at the end of the source.
    int read(uint64_t offset, uint64_t bytes, void* buffer, uint64_t& done);

private:
    int open();
    int openWithoutReadAhead();
    int readDirect(uint64_t offset, uint64_t bytes, uint8_t* out, uint64_t& done);

    std::mutex FLock;
    int FSource = -1; // not owned
    int FHandle = -1; // owned
    bool FDirect = false;
    uint32_t FAlignment = 4096;
    uint8_t* FBuffer = nullptr;
};

} // namespace Utils::Linux
