#include "recovery/bench/RecoverHost.h"

#include "contentrecognition/src/TypeRefinement.h"
#include "fileinf/src/FileInfo.h"
#include "fileinf/src/FileTypes.h"
#include "recovery/bench/SavedFile.h"
#include "recovery/bench/TsvField.h"
#include "recovery/src/FileWriter.h"
#include "recovery/src/RecoverableFile.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex lineLock;

// One result line, written whole at once: a run killed at any moment leaves whole lines only,
// one for every file that was finished before.
__attribute__((format(printf, 1, 2))) void printLine(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    std::string line(size_t(std::max(length, 0)) + 1, '\0');
    std::vsnprintf(line.data(), line.size(), format, again);
    va_end(again);
    line.pop_back();
    const std::lock_guard lock(lineLock);
    // Flushed at once: the buffer holds this line only, which reaches the file in one write.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// A carved file's name: its offset on the source and its type's extension.
std::string carvedName(uint64_t offset, FileInf::EFileType type)
{
    char name[64];
    std::snprintf(name, sizeof name, "%016" PRIX64 ".%s", offset, FileInf::fileTypeDefinition(type).FExtension);
    return name;
}

} // namespace

RecoverHost::RecoverHost(std::string folder, std::atomic<bool>& interrupted, bool listOnly)
    : FFolder(std::move(folder))
    , FInterrupted(interrupted)
    , FListOnly(listOnly)
{
    (void)FSaveFolder.open(FFolder);
}

bool RecoverHost::progress(uint64_t position, uint64_t end, uint64_t bytesPerSecondNow, uint64_t)
{
    FLastRate = bytesPerSecondNow;
    std::fprintf(stderr, "kn_recover: %5.1f%%  %8.1f MB/s  %" PRIu64 " files  %" PRIu64 " bad blocks\n",
        end ? 100.0 * double(position) / double(end) : 0.0, double(bytesPerSecondNow) / 1e6, FCompleted,
        FBadBlocks.load());
    return !FInterrupted.load();
}

bool RecoverHost::addErrorBlocks(uint64_t, uint32_t count)
{
    FBadBlocks += count;
    return !FInterrupted.load();
}

bool RecoverHost::currentSector(uint64_t, uint32_t count)
{
    FBlocksRead += count;
    return !FInterrupted.load();
}

bool RecoverHost::fileRecoverable(KN::RecoverableFile* file, KN::FileWriter** writer)
{
    *writer = nullptr;
    if (FInterrupted.load())
        return false;
    if (FListOnly) {
        printLine("%" PRIu64 "\t%" PRIu64 "\t%s\tlisted\t%s\t%s\t%s\t%s\t-\n", file->getOffset(), file->getSize(),
            file->isContentRecovered() ? FileInf::fileTypeName(file->getFileType()) : "-",
            file->isOriginalDeleted() ? "deleted" : "present", file->getFileSystem() ? file->getFileSystem() : "-",
            tsvField(file->getOriginalPath()).c_str(), tsvField(file->getName()).c_str());
        return true;
    }
    std::string wanted;
    std::vector<std::string> folders;
    if (file->isContentRecovered()) {
        wanted = carvedName(file->getOffset(), file->getFileType());
    } else {
        // The folders the file was found in, each part a safe name of its own (SaveFolder).
        wanted = file->getName();
        const std::string path = file->getOriginalPath();
        for (size_t at = 0; at < path.size();) {
            const size_t slash = std::min(path.find('/', at), path.size());
            if (slash > at)
                folders.push_back(path.substr(at, slash - at));
            at = slash + 1;
        }
    }
    std::string error;
    std::unique_ptr<SavedFile> sink = FSaveFolder.create(folders, wanted, error);
    if (!sink) {
        // The file is lost for this run: it has its line, with the reason where the saved path
        // would be, and counts as failed.
        ++FFailed;
        std::fprintf(stderr, "kn_recover: cannot create a file for %s in %s: %s\n", tsvField(wanted).c_str(),
            FFolder.c_str(), error.c_str());
        printLine("%" PRIu64 "\t%" PRIu64 "\t%s\tfailed\t%s\t%s\t%s\t%s\t%s\n", file->getOffset(), file->getSize(),
            file->isContentRecovered() ? FileInf::fileTypeName(file->getFileType()) : "-",
            file->isOriginalDeleted() ? "deleted" : "present", file->getFileSystem() ? file->getFileSystem() : "-",
            tsvField(file->getOriginalPath()).c_str(), tsvField(file->getName()).c_str(),
            tsvField("cannot create: " + error).c_str());
        return true;
    }
    // A carved file is named as the program names it: where identifying the saved copy tells
    // more than the scan (an office document found as a ZIP archive), by the identified type.
    // The namer runs on the writer's thread just before the published handler.
    const auto type = std::make_shared<FileInf::EFileType>(file->getFileType());
    if (file->isContentRecovered() && ContentRecognition::mayRefineScannedType(*type)) {
        sink->setNamer([type, offset = file->getOffset()](SavedFile& saved) {
            const std::unique_ptr<FileInf::FileInfo> info = saved.identifyWritten();
            if (!ContentRecognition::refinesScannedType(*type, info->fileType()))
                return std::string();
            *type = info->fileType();
            return carvedName(offset, *type);
        });
    }
    // offset, size, type, status, deleted, file system, original path, name on the medium, saved as.
    // The line is written by the writer's thread as soon as the file is under its name: a run
    // killed at any moment leaves no file of its own without a line.
    const std::string head = std::to_string(file->getOffset()) + "\t" + std::to_string(file->getSize()) + "\t";
    const std::string tail = std::string("\t") + (file->isPartial() ? "partial" : "completed") + "\t"
        + (file->isOriginalDeleted() ? "deleted" : "present") + "\t"
        + (file->getFileSystem() ? file->getFileSystem() : "-") + "\t" + tsvField(file->getOriginalPath()) + "\t"
        + tsvField(file->getName()) + "\t";
    sink->setPublishedHandler([head, tail, type, content = file->isContentRecovered()](const std::string& path) {
        printLine("%s%s%s%s\n", head.c_str(), content ? FileInf::fileTypeName(*type) : "-", tail.c_str(),
            tsvField(path).c_str());
    });
    *writer = sink.release();
    return true;
}

void RecoverHost::report(KN::RecoverableFile* file, KN::FileWriter* writer, bool completed)
{
    auto* sink = static_cast<SavedFile*>(writer);
    if (completed && !sink->finished()) {
        // Copied whole but not kept (no space for its name, the sync or the close failed):
        // a loss like a file that could not be created.
        ++FFailed;
        std::fprintf(stderr, "kn_recover: cannot save %s: %s\n", tsvField(file->getName()).c_str(),
            sink->error().c_str());
        printLine("%" PRIu64 "\t%" PRIu64 "\t%s\tfailed\t%s\t%s\t%s\t%s\t%s\n", file->getOffset(), file->getSize(),
            file->isContentRecovered() ? FileInf::fileTypeName(file->getFileType()) : "-",
            file->isOriginalDeleted() ? "deleted" : "present", file->getFileSystem() ? file->getFileSystem() : "-",
            tsvField(file->getOriginalPath()).c_str(), tsvField(file->getName()).c_str(),
            tsvField("cannot save: " + sink->error()).c_str());
        delete sink;
        return;
    }
    if (completed) {
        // Its line was written when it took its name.
        ++FCompleted;
        FBytesWritten += sink->written();
        delete sink;
        return;
    }
    ++FCancelled;
    printLine("%" PRIu64 "\t%" PRIu64 "\t%s\tcancelled\t%s\t%s\t%s\t%s\t-\n", file->getOffset(), file->getSize(),
        file->isContentRecovered() ? FileInf::fileTypeName(file->getFileType()) : "-",
        file->isOriginalDeleted() ? "deleted" : "present", file->getFileSystem() ? file->getFileSystem() : "-",
        tsvField(file->getOriginalPath()).c_str(), tsvField(file->getName()).c_str());
    delete sink;
}

bool RecoverHost::fileRecoveryCompleted(KN::RecoverableFile* file, KN::FileWriter* writer)
{
    report(file, writer, true);
    return true;
}

bool RecoverHost::fileRecoveryCanceled(KN::RecoverableFile* file, KN::FileWriter* writer)
{
    report(file, writer, false);
    return true;
}
