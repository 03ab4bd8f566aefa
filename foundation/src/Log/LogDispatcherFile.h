// Log::LogDispatcherFile: the debug log file. Lines are written whole, with their object part,
// through a buffer that reaches the file when it is full, about once a second (and is then
// synced), at once after an error line, at a flush and at the end; a fatal signal writes it out
// too, so that a crash loses nothing before it. The file is kept within a bound: past it, the
// log goes on in a new file and the old one is kept beside it as "NAME.1".
#pragma once

#include "foundation/src/Log/FatalSignalFlush.h"
#include "foundation/src/Log/LogDispatcher.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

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

    /// The bytes a log file may reach before the log goes on in a new one.
    static constexpr uint64_t DefaultSizeLimit = 50ull << 20;
    /// The lines kept in memory before they are written.
    static constexpr size_t BufferSize = 64 << 10;

    /// Keeps the line with its object part and "\n"; an error line (or any line when
    /// flushEachLine is set) is written and synced at once. Write errors are ignored; the
    /// next write tries again.
    void dispatch(const Loggable& line) override;
    /// The lines formatted as dispatch does, with those kept before them, in one write and
    /// one sync.
    void dispatchBatch(std::span<const Loggable* const> lines) override;
    /// Writes the kept lines and syncs the file.
    void flush() override;

    /// False after construction: lines are kept and synced about once a second. Switching it
    /// on flushes at once.
    void setFlushEachLine(bool flushEachLine);
    /// DefaultSizeLimit after construction; 0 for no bound.
    void setSizeLimit(uint64_t bytes);
    /// How long kept lines wait before they are written and synced: a second after
    /// construction.
    void setSyncDelay(std::chrono::milliseconds delay);

    /// The writes and syncs of the file so far, and how often the log went on in a new file.
    struct Activity {
        uint64_t writes = 0;
        uint64_t syncs = 0;
        uint64_t renewals = 0;
    };
    Activity activity() const;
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
    void closeFile();
    void keepLocked(std::string_view text);
    void writeBufferLocked();
    void writeLocked(const char* data, size_t size);
    void syncLocked();
    void renewLocked();
    void reportFailure(uint32_t error, const char* function);
    void syncAboutOnceASecond();

    mutable std::recursive_mutex FMutex;
    std::string FFileName;
    std::shared_ptr<Files::File> FFile;
    bool FFlushEachLine = false;
    uint32_t FLastError = 0;
    uint64_t FSizeLimit = DefaultSizeLimit;
    std::chrono::milliseconds FSyncDelay { 1000 };
    Activity FActivity;
    // The kept lines: the fatal-signal handler reads them through FCrashView without the lock,
    // so the buffer never moves and its size is published after the bytes.
    std::unique_ptr<char[]> FBuffer;
    FatalSignalBuffer FCrashView;
    bool FWatched = false;
    bool FUnsynced = false; // written or kept since the last sync
    // The thread that writes and syncs kept lines a second after they came.
    std::condition_variable_any FWake;
    bool FStopping = false;
    std::thread FSyncer;
};

} // namespace Log
