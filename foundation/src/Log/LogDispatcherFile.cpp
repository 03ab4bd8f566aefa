// Log::LogDispatcherFile.
#include "foundation/src/Log/LogDispatcherFile.h"

#include "foundation/src/Files/File.h"
#include "foundation/src/Files/FileSystem.h"
#include "foundation/src/Files/PathText.h"
#include "foundation/src/Log/Level.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/SystemError.h"
#include "foundation/src/Utils/UTFConversion.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <tuple>

using namespace Log;

namespace {
// The error of an open that conflicts with another opener.
constexpr uint32_t SharingViolation = 32;
// Room left in a full file for the line that says where the log goes on.
constexpr uint64_t NoteRoom = 1024;

// A line the sink writes about its own file, in the shape of every other line.
class NoteLine : public Loggable {
public:
    NoteLine(const char* function, std::string text)
        : Loggable(function, KN_LOG_FILE, 0, lvInfo)
        , FText(std::move(text))
    {
    }
    std::string objectText() const override { return "this=[LogDispatcherFile]"; }
    std::string messageText() const override { return FText; }

private:
    std::string FText;
};
} // namespace

LogDispatcherFile::LogDispatcherFile(std::string fileName)
    : LogDispatcherFile(std::move(fileName), false)
{
}

LogDispatcherFile::LogDispatcherFile(std::string fileName, bool append)
    : FFileName(std::move(fileName))
    , FBuffer(std::make_unique<char[]>(BufferSize))
{
    FCrashView.data = FBuffer.get();
    FWatched = watchOnFatalSignal(&FCrashView);
    bool created = false;
    uint32_t error = 0;
    {
        const std::lock_guard lock(FMutex);
        created = openFile(!append, append);
        if (!created && FFile)
            error = FFile->lastError();
        if (!created) {
            FFile.reset();
            FLastError = error;
        }
    }
    FSyncer = std::thread([this] { syncAboutOnceASecond(); });
    if (!created)
        reportFailure(error, KN_LOG_FUNCTION);
}

LogDispatcherFile::LogDispatcherFile(std::u16string_view fileName)
    : LogDispatcherFile(Utils::toUTF8(fileName))
{
}

LogDispatcherFile::~LogDispatcherFile()
{
    {
        const std::lock_guard lock(FMutex);
        FStopping = true;
    }
    FWake.notify_all();
    FSyncer.join();
    const std::lock_guard lock(FMutex);
    writeBufferLocked();
    syncLocked();
    if (FWatched)
        unwatchOnFatalSignal(&FCrashView);
    closeFile();
}

// Kept lines are written and synced a second after the first of them came, so that a log
// read while the program runs is never more than about a second behind.
void LogDispatcherFile::syncAboutOnceASecond()
{
    std::unique_lock lock(FMutex);
    while (true) {
        FWake.wait(lock, [this] { return FStopping || FUnsynced; });
        if (FWake.wait_for(lock, FSyncDelay, [this] { return FStopping; }))
            return; // the destructor writes what is left
        writeBufferLocked();
        syncLocked();
    }
}

// Called under the lock. Leaves FFile set (and closed) on failure, for its error code.
bool LogDispatcherFile::openFile(bool deleteFirst, bool append)
{
    // A log another sink still writes (a first instance of the program, another program of
    // the suite on the same log) is theirs to keep: this one goes on at its end. An
    // exclusive open fails against any other opener before it truncates anything.
    if (!append && Files::isFile(FFileName)) {
        Files::File probe(FFileName);
        if (probe.create(true))
            std::ignore = probe.close();
        else if (probe.lastError() == SharingViolation)
            append = true;
    }
    // Only a regular file is deleted; anything else at the path stays and makes the
    // creation below fail.
    if (deleteFirst && !append)
        std::ignore = Files::deleteFile(FFileName);
    const std::string folder = Files::directoryOf(FFileName);
    if (!folder.empty())
        std::ignore = Files::createDirectories(folder); // a failure shows in the creation
    FFile = std::make_shared<Files::File>(FFileName);
    if (append && Files::isFile(FFileName)) {
        // open refuses anything but a regular file for writing, as create does.
        if (!FFile->open(true))
            return false;
        if (FFile->seek(0, Utils::soEnd) == Utils::InvalidPosition) {
            std::ignore = FFile->close();
            return false;
        }
    } else if (!FFile->create(false)) {
        return false;
    }
    FCrashView.handle = FFile->descriptor();
    return true;
}

// Called under the lock.
void LogDispatcherFile::closeFile()
{
    FCrashView.handle = -1;
    if (FFile && FFile->isOpen())
        std::ignore = FFile->close();
    FFile.reset();
    FUnsynced = false;
}

// Outside the lock: the line goes through the root, which may lead back to this sink.
void LogDispatcherFile::reportFailure(uint32_t error, const char* function)
{
    LOG_LINE_AT(lvError, function, KN_LOG_FILE).setObject(this)
        << "Could not create log file " << FFileName << ": "
        << Utils::systemErrorDescription(static_cast<int32_t>(error));
}

void LogDispatcherFile::dispatch(const Loggable& line)
{
    const std::lock_guard lock(FMutex);
    if (!FFile || !FFile->isOpen())
        return;
    std::string text = line.formatLine(true);
    text += '\n';
    keepLocked(text);
    if (FFlushEachLine || line.level() >= lvError) {
        writeBufferLocked();
        syncLocked();
    }
}

void LogDispatcherFile::dispatchBatch(std::span<const Loggable* const> lines)
{
    const std::lock_guard lock(FMutex);
    if (!FFile || !FFile->isOpen() || lines.empty())
        return;
    std::string text(FBuffer.get(), FCrashView.size.load());
    for (const Loggable* line : lines) {
        text += line->formatLine(true);
        text += '\n';
    }
    writeLocked(text.data(), text.size());
    FCrashView.size = 0;
    syncLocked();
}

// Called under the lock with an open file.
void LogDispatcherFile::keepLocked(std::string_view text)
{
    size_t kept = FCrashView.size.load();
    if (kept + text.size() > BufferSize) {
        writeBufferLocked();
        kept = 0;
    }
    if (text.size() >= BufferSize) {
        writeLocked(text.data(), text.size());
    } else {
        std::memcpy(FBuffer.get() + kept, text.data(), text.size());
        FCrashView.size = kept + text.size(); // after the bytes: a fatal signal writes whole lines
    }
    if (!FUnsynced) {
        FUnsynced = true;
        FWake.notify_all();
    }
}

// Called under the lock.
void LogDispatcherFile::writeBufferLocked()
{
    const size_t kept = FCrashView.size.load();
    if (kept == 0 || !FFile || !FFile->isOpen())
        return;
    writeLocked(FBuffer.get(), kept);
    FCrashView.size = 0;
}

// Called under the lock with an open file.
void LogDispatcherFile::writeLocked(const char* data, size_t size)
{
    // Another instance may write the same log: the lines go at the end as it is now.
    const uint64_t end = FFile->seek(0, Utils::soEnd);
    if (FSizeLimit != 0 && end != Utils::InvalidPosition && end > 0 && end + size + NoteRoom > FSizeLimit) {
        renewLocked();
        if (!FFile || !FFile->isOpen())
            return;
    }
    for (size_t done = 0; done < size;) {
        const auto piece = static_cast<uint32_t>(std::min<size_t>(size - done, UINT32_MAX));
        ++FActivity.writes;
        if (FFile->write(data + done, piece) != piece)
            break; // ignored: the next write tries again
        done += piece;
    }
    FUnsynced = true;
}

// Called under the lock.
void LogDispatcherFile::syncLocked()
{
    if (!FUnsynced || !FFile || !FFile->isOpen())
        return;
    ++FActivity.syncs;
    std::ignore = FFile->flush();
    FUnsynced = false;
}

// Called under the lock with an open file that has reached its bound: the log goes on in a new
// file, the full one is kept beside it (replacing the one kept before), and both say so.
void LogDispatcherFile::renewLocked()
{
    const std::string kept = FFileName + ".1";
    const std::string limit = FSizeLimit >= (1u << 20) ? std::to_string(FSizeLimit >> 20) + " MB"
                                                       : std::to_string(FSizeLimit >> 10) + " KB";
    const auto note = [this](const std::string& text) {
        const std::string line = NoteLine(KN_LOG_FUNCTION, text).formatLine(true) + "\n";
        std::ignore = FFile->write(line.data(), static_cast<uint32_t>(line.size()));
        ++FActivity.writes;
    };
    note("The log file has reached " + limit + "; the log goes on in a new " + FFileName + ", and this file is kept as "
        + kept);
    FUnsynced = true;
    syncLocked();
    closeFile();
    ++FActivity.renewals;
    // Only a regular file is renamed over; a folder of that name makes the rename fail.
    if (std::rename(FFileName.c_str(), kept.c_str()) != 0 || !openFile(false)) {
        FFile.reset();
        return; // the lines that follow are dropped
    }
    note("The log goes on from " + kept + ", which holds its earlier lines; each file is kept within " + limit);
    FUnsynced = true;
}

void LogDispatcherFile::flush()
{
    const std::lock_guard lock(FMutex);
    writeBufferLocked();
    syncLocked();
}

void LogDispatcherFile::setFlushEachLine(bool flushEachLine)
{
    const std::lock_guard lock(FMutex);
    if (flushEachLine == FFlushEachLine)
        return;
    FFlushEachLine = flushEachLine;
    if (flushEachLine) {
        writeBufferLocked();
        syncLocked();
    }
}

void LogDispatcherFile::setSizeLimit(uint64_t bytes)
{
    const std::lock_guard lock(FMutex);
    FSizeLimit = bytes;
}

void LogDispatcherFile::setSyncDelay(std::chrono::milliseconds delay)
{
    const std::lock_guard lock(FMutex);
    FSyncDelay = delay;
}

LogDispatcherFile::Activity LogDispatcherFile::activity() const
{
    const std::lock_guard lock(FMutex);
    return FActivity;
}

void LogDispatcherFile::setFile(const std::string& fileName)
{
    uint32_t error = 0;
    {
        const std::lock_guard lock(FMutex);
        if (fileName == FFileName && FFile && FFile->isOpen())
            return;
        writeBufferLocked();
        syncLocked();
        closeFile();
        FFileName = fileName;
        if (openFile(false)) {
            FLastError = 0;
            return;
        }
        error = FFile->lastError();
        closeFile();
        FLastError = error;
    }
    reportFailure(error, KN_LOG_FUNCTION);
}

bool LogDispatcherFile::hasFile() const
{
    const std::lock_guard lock(FMutex);
    return FFile && FFile->isOpen();
}

uint32_t LogDispatcherFile::lastError() const
{
    const std::lock_guard lock(FMutex);
    return FLastError;
}

void LogDispatcherFile::dumpMembers(ObjectDumper& dumper) const
{
    dumper.member("FFileName", FFileName).member("FFlushEachLine", FFlushEachLine);
}
