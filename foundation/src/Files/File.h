// Files::File: a file of the operating system, opened by path, as a random-access stream.
// Failures answer the operation's failure value and keep a Windows-style error code
// (lastError) with the system's own error number beside it (lastErrno) for texts.
//
// Sharing between openers, as the platform counterpart of share modes: every open of a
// regular file takes an advisory lock, shared normally and exclusive for an exclusive
// create; an open that conflicts with another opener fails with error 32 before anything
// is truncated.
#pragma once

#include "foundation/src/Utils/RandomAccessStream.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Files {

class Folder;

class File : public Utils::RandomAccessStream {
public:
    /// Nothing is opened.
    explicit File(std::string path);
    /// A UTF-16 path, kept as UTF-8.
    explicit File(std::u16string_view path);
    ~File() override;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    /// Opens an existing file for reading, or for reading and writing. A read-only open
    /// never writes the file. Only regular files are opened for writing; device nodes are
    /// written through a block writer. Error 87 when already open.
    bool open(bool writable);
    /// Creates the file or truncates an existing regular file, for reading and writing;
    /// exclusive keeps every other opener out while it is open. A symbolic link or a file
    /// that is not regular is refused. Error 87 when already open.
    bool create(bool exclusive);
    /// As create, but fails when the path exists at all.
    bool createNew(bool exclusive);
    /// As createNew, but only the owner may read and write the file (mode 0600, whatever the
    /// umask): for files that hold other people's data, such as recovered files.
    bool createPrivate(bool exclusive);
    /// As createPrivate, but the file is made as the entry `name` (one path component) of an
    /// open folder, never through a link: it lands in that folder whatever its path does
    /// meanwhile. The path given at construction stays the file's name for texts.
    bool createPrivateIn(const Folder& folder, const std::string& name, bool exclusive);
    /// Deletes the regular file by its name; only while closed (else error 87).
    bool remove();
    bool isOpen() const { return FHandle >= 0; }
    /// The open descriptor, -1 while closed: for writes that must not take a lock (a fatal
    /// signal's handler).
    int descriptor() const { return FHandle; }
    /// Closes the file; false with error 2 when it was not open.
    bool close();
    /// Pushes written data to the storage; false when the system reports a failure (the
    /// error is then kept).
    bool flush();

    uint32_t read(void* buffer, uint32_t size) override;
    uint32_t write(const void* buffer, uint32_t size) override;
    bool isWritable() const override { return FWritable; }
    uint64_t position() override;
    uint64_t size() override;
    uint64_t seek(int64_t offset, uint32_t origin) override;
    /// Moves the position to size and makes that the end of the file.
    bool setSize(uint64_t size) override;
    /// As setSize, but the file system also sets aside every byte up to size, so that lack of
    /// space shows now (error 112) and not at a later write; a plain setSize makes a sparse
    /// file that has no room behind it.
    bool reserve(uint64_t size);
    uint32_t lastError() const override { return FLastError; }
    /// The system's error number behind lastError, 0 when there is none.
    int lastErrno() const { return FLastErrno; }

    /// The path given at construction.
    const std::string& fileName() const { return FName; }

    void dumpMembers(Log::ObjectDumper& dumper) const override;

private:
    bool createFile(bool exclusive, bool mustBeNew, bool ownerOnly);
    void succeed();
    void fail(int error);
    bool failWrongState();

    uint32_t FLastError = 0;
    int FLastErrno = 0;
    bool FWritable = false;
    std::string FName;
    int FHandle = -1; // the open descriptor; -1 while closed
};

} // namespace Files
