// TSL::ImageFile: the device image a backup writes or a restore reads: a raw copy of every
// block with no header. It is always a regular file, opened without following a symbolic link
// and checked again on the open descriptor, so that a link, a FIFO or a device node put in its
// place is never opened, truncated or written.
#pragma once

#include "foundation/src/ErrorCodes/EResult.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace TSL {

class ImageFile {
public:
    ImageFile() = default;
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;
    /// Closes an open file without a check: what was written stays.
    ~ImageFile();

    /// Creates the file or replaces an existing regular file, for writing. Anything else at
    /// the path is resInvalidParameter, and is left as it was. An existing file keeps its
    /// content until the first write or a successful close: a run that fails earlier (the
    /// device cannot be opened, its first read fails) leaves it untouched.
    ErrorCodes::EResult create(const std::string& path);
    /// Opens an existing regular file for reading; anything else is resInvalidParameter.
    ErrorCodes::EResult openForReading(const std::string& path);

    bool isOpen() const { return FHandle >= 0; }
    /// The size when opened.
    uint64_t getSize() const { return FSize; }

    /// Appends or reads exactly bytes at the file's position; a transfer the file ends early is
    /// the mapped error of the system, or resInternalError when it reported none.
    ErrorCodes::EResult write(const void* buffer, size_t bytes);
    ErrorCodes::EResult read(void* buffer, size_t bytes);

    /// A written file is emptied if nothing was written yet, then flushed to its medium.
    /// Either failing is resIOError; the file is closed in any case.
    ErrorCodes::EResult close();

    /// True when writing or reading path would touch the device of the node: the node itself
    /// (another node of it too), a file on any file system of its disk (the disk itself or any
    /// partition of it, also when the node is one partition), or the file behind it when it is a
    /// loop device. A path that does not exist yet is judged by its folder.
    static bool liesOnDevice(const std::string& path, const std::string& deviceNode);
    /// True when writing the device node would change the file at path: the file is the node,
    /// lies on a file system of the node (or of a partition of it, the node being the whole
    /// disk), or backs the node as a loop device. A path that does not exist yet is judged by
    /// its folder.
    static bool overwrittenByWriting(const std::string& path, const std::string& deviceNode);
    /// True when the file at path is the backing file of a loop device: writing the file writes
    /// that device, past every check its node gets.
    static bool backsLoopDevice(const std::string& path);

private:
    ErrorCodes::EResult emptyIfPending();

    int FHandle = -1;
    bool FWritten = false;
    bool FEmptyPending = false; // an existing file's old content, until the first write
    uint64_t FSize = 0;
    uint64_t FPosition = 0;
};

} // namespace TSL
