// KN::WriteRequest: one file on its way from the scan thread to the writer thread and back.
// Whichever side holds the request owns it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace KN {

class FileWriter;
class RecoverableFile;

struct WriteRequest {
    /// (offset, length) pairs in the order the file's bytes follow each other; offsets are
    /// positions in the scan view.
    std::vector<std::pair<uint64_t, uint64_t>> FExtents;
    RecoverableFile* FFile = nullptr; // owned by the engine
    FileWriter* FWriter = nullptr; // the host's
    bool FFailed = false;
    /// Byte ranges [begin, end) of the file (not the view) that could not be read: written as
    /// zeros, the file is partial.
    std::vector<std::pair<uint64_t, uint64_t>> FUnreadable;
};

} // namespace KN
