// Log::LogDispatcherFile: the debug log file. Each line is written whole, with its object
// part, and flushed to the storage by default, so that the log survives a crash.
#pragma once

#include "foundation/src/Log/LogDispatcher.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace Files {
class File;
}

namespace Log {

class ObjectDumper;

class LogDispatcherFile : public LogDispatcher {
public:
    /// Starts a new log at the path (UTF-8): an existing regular file of that name is deleted,
    /// missing folders are created, and the file is created. A file that another sink still
    /// has open (another instance of the program) is kept and written on at its end. Only a regular file is ever
    /// deleted or truncated: a folder, a symbolic link or a device node at the path is
    /// refused. When the file cannot be made the sink keeps no file, drops every line, and
    /// says so in an error line.
    explicit LogDispatcherFile(std::string fileName);
    /// With append, an existing regular file is kept and written on at its end (a log the
    /// program wrote earlier in this run); otherwise as above.
    LogDispatcherFile(std::string fileName, bool append);
    /// The same for a UTF-16 path.
    explicit LogDispatcherFile(std::u16string_view fileName);
    ~LogDispatcherFile() override;

    /// Writes the line with its object part and "\n", then flushes when flushEachLine is
    /// set. Write errors are ignored; the next line is tried again.
    void dispatch(const Loggable& line) override;
    /// The lines formatted as dispatch does, in one write and, when flushEachLine is set, one
    /// flush.
    void dispatchBatch(std::span<const Loggable* const> lines) override;
    void flush() override;

    /// True after construction. Switching it on flushes at once.
    void setFlushEachLine(bool flushEachLine);
    /// Moves the log to another path: nothing happens for the current path while a file is
    /// open; otherwise the current file is closed and the new one created (truncating an
    /// existing regular file, without deleting it first).
    void setFile(const std::string& fileName);

    /// The path the sink was made for (UTF-8); the application compares it with the
    /// configured path.
    const std::string& fileName() const { return FFileName; }
    /// False when the file could not be created: lines are dropped.
    bool hasFile() const;
    /// The system error (Windows code space) of the last failure to make the file, 0 when
    /// the file is open.
    uint32_t lastError() const;

    void dumpMembers(ObjectDumper& dumper) const;

private:
    bool openFile(bool deleteFirst, bool append = false);
    void writeLocked(const std::string& text);
    void reportFailure(uint32_t error, const char* function);

    mutable std::recursive_mutex FMutex;
    std::string FFileName;
    std::shared_ptr<Files::File> FFile;
    bool FFlushEachLine = true;
    uint32_t FLastError = 0;
};

} // namespace Log
