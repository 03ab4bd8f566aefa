// Log::LogDispatcherFile.
#include "foundation/src/Log/LogDispatcherFile.h"

#include "foundation/src/Files/File.h"
#include "foundation/src/Files/FileSystem.h"
#include "foundation/src/Files/PathText.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/SystemError.h"
#include "foundation/src/Utils/UTFConversion.h"

#include <algorithm>
#include <cstdint>
#include <tuple>

using namespace Log;

namespace {
// The error of an open that conflicts with another opener.
constexpr uint32_t SharingViolation = 32;
} // namespace

LogDispatcherFile::LogDispatcherFile(std::string fileName)
    : LogDispatcherFile(std::move(fileName), false)
{
}

LogDispatcherFile::LogDispatcherFile(std::string fileName, bool append)
    : FFileName(std::move(fileName))
{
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
    if (!created)
        reportFailure(error, KN_LOG_FUNCTION);
}

LogDispatcherFile::LogDispatcherFile(std::u16string_view fileName)
    : LogDispatcherFile(Utils::toUTF8(fileName))
{
}

LogDispatcherFile::~LogDispatcherFile() = default;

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
        return true;
    }
    return FFile->create(false);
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
    writeLocked(text);
}

void LogDispatcherFile::dispatchBatch(std::span<const Loggable* const> lines)
{
    const std::lock_guard lock(FMutex);
    if (!FFile || !FFile->isOpen() || lines.empty())
        return;
    std::string text;
    for (const Loggable* line : lines) {
        text += line->formatLine(true);
        text += '\n';
    }
    writeLocked(text);
}

// Called under the lock with an open file.
void LogDispatcherFile::writeLocked(const std::string& text)
{
    // Another instance may write the same log: each line goes at the end as it is now.
    std::ignore = FFile->seek(0, Utils::soEnd);
    for (size_t done = 0; done < text.size();) {
        const auto piece = static_cast<uint32_t>(std::min<size_t>(text.size() - done, UINT32_MAX));
        if (FFile->write(text.data() + done, piece) != piece)
            break; // ignored: the next line is tried again
        done += piece;
    }
    if (FFlushEachLine)
        std::ignore = FFile->flush();
}

void LogDispatcherFile::flush()
{
    const std::lock_guard lock(FMutex);
    if (FFile && FFile->isOpen())
        std::ignore = FFile->flush();
}

void LogDispatcherFile::setFlushEachLine(bool flushEachLine)
{
    const std::lock_guard lock(FMutex);
    if (flushEachLine == FFlushEachLine)
        return;
    FFlushEachLine = flushEachLine;
    if (flushEachLine && FFile && FFile->isOpen())
        std::ignore = FFile->flush();
}

void LogDispatcherFile::setFile(const std::string& fileName)
{
    uint32_t error = 0;
    {
        const std::lock_guard lock(FMutex);
        if (fileName == FFileName && FFile && FFile->isOpen())
            return;
        FFile.reset();
        FFileName = fileName;
        if (openFile(false)) {
            FLastError = 0;
            return;
        }
        error = FFile->lastError();
        FFile.reset();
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
