#include "recovery/kn_recover/RecoverHost.h"

#include "contentrecognition/src/TypeRefinement.h"
#include "fileinf/src/FileInfo.h"
#include "fileinf/src/FileTypes.h"
#include "recovery/kn_recover/SavedFile.h"
#include "recovery/kn_recover/TsvField.h"
#include "recovery/src/FileWriter.h"
#include "recovery/src/KNApp/DeletedEntryName.h"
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

bool RecoverHost::currentSector(uint64_t first, uint32_t count)
{
    const auto inSource = [this](uint64_t block) { return std::min(block * FBlockSize, FSourceBytes); };
    FBytesRead += inSource(first + count) - inSource(first);
    return !FInterrupted.load();
}

std::string RecoverHost::fields(const KN::RecoverableFile* file, const char* status, FileInf::EFileType type)
{
    const bool carved = file->isContentRecovered();
    // A file-system entry tells no type: only its saved bytes do (identified, passed in).
    const bool typed = carved || (type != FileInf::ftNone && type != FileInf::ftUnknown);
    if (type == FileInf::ftNone)
        type = file->getFileType();
    // offset, size, type, status, deleted, file system, original path, name on the medium; the
    // saved path and the note follow. The type by the name people know it by; whether a file
    // found by its content was deleted the scan cannot know: that field stays empty.
    return std::to_string(file->getOffset()) + "\t" + std::to_string(file->getSize()) + "\t"
        + (typed ? FileInf::fileTypeDefinition(type).FDescription : "-") + "\t" + status + "\t"
        + (carved                           ? ""
                : file->isOriginalDeleted() ? "deleted"
                                            : "present")
        + "\t" + (file->getFileSystem() ? file->getFileSystem() : "-") + "\t"
        + tsvField(file->getOriginalPath()) + "\t" + tsvField(file->getName()) + "\t";
}

void RecoverHost::tellOnce(const std::string& reason)
{
    if (FTold.insert(reason).second)
        std::fprintf(stderr, "kn_recover: files cannot be saved in %s: %s (their lines say \"failed\")\n",
            FFolder.c_str(), reason.c_str());
}

void RecoverHost::fail(const KN::RecoverableFile* file, const std::string& reason)
{
    ++FFailed;
    // Nothing of it is in FOLDER: its path field says so, the note why.
    printLine("%s-\t%s\n", fields(file, "failed").c_str(), tsvField(reason).c_str());
}

void RecoverHost::target(
    const KN::RecoverableFile* file, std::vector<std::string>& folders, std::string& wanted)
{
    folders.clear();
    if (file->isContentRecovered()) {
        wanted = carvedName(file->getOffset(), file->getFileType());
        return;
    }
    // The folders the file was found in, each part a safe name of its own (SaveFolder); a
    // deleted entry's lost first character as the program saves it.
    wanted = KNApp::DeletedEntryName::savedName(file->getName());
    if (wanted.empty())
        wanted = file->getName();
    // Files of two volumes may share a path: on a source of several, each volume's files go
    // below a folder of its own; a single volume's stay where they always went.
    if (file->getVolumeCount() > 1)
        folders.push_back("Volume at byte " + std::to_string(file->getVolumeOffset()));
    const std::string path = file->getOriginalPath();
    for (size_t at = 0; at < path.size();) {
        const size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at)
            folders.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
}

std::string RecoverHost::listedKey(const std::vector<std::string>& folders, const std::string& wanted)
{
    std::string key;
    for (const std::string& folder : folders)
        key += folder + '\0';
    return key + wanted;
}

void RecoverHost::fileListed(const KN::RecoverableFile* file)
{
    // A present file's name is kept for it before any copy can finish: a deleted entry of its
    // name in its folder gets another.
    if (FListOnly || file->isContentRecovered() || file->isOriginalDeleted())
        return;
    std::string wanted;
    std::vector<std::string> folders;
    target(file, folders, wanted);
    FSaveFolder.reserve(folders, wanted);
    ++FListed[listedKey(folders, wanted)];
}

bool RecoverHost::fileRecoverable(KN::RecoverableFile* file, KN::FileWriter** writer)
{
    *writer = nullptr;
    if (FInterrupted.load())
        return false;
    if (FListOnly) {
        printLine("%s-\t-\n", fields(file, "listed").c_str());
        return true;
    }
    std::string wanted;
    std::vector<std::string> folders;
    target(file, folders, wanted);
    bool ownName = false;
    if (!file->isContentRecovered()) {
        // Entries told later that they name this data learn where it went.
        (void)FSharedData.try_emplace(file->getOffset());
        // The name reserved for it when it was listed.
        const auto listed = FListed.find(listedKey(folders, wanted));
        if (!file->isOriginalDeleted() && listed != FListed.end()) {
            ownName = true;
            if (--listed->second == 0)
                FListed.erase(listed);
        }
    }
    std::string error;
    std::unique_ptr<SavedFile> sink = FSaveFolder.create(folders, wanted, error, ownName);
    if (!sink) {
        // The file is lost for this run: it has its line, with the reason in its note (no path:
        // nothing is saved), and counts as failed.
        if (ownName)
            FSaveFolder.release(folders, wanted);
        tellOnce(error);
        fail(file, "cannot create: " + error);
        return true;
    }
    // A carved file is named as the program names it: where identifying the saved copy tells
    // more than the scan (an office document found as a ZIP archive), by the identified type.
    // The namer runs on the writer's thread just before the published handler.
    const auto type = std::make_shared<FileInf::EFileType>(file->getFileType());
    if (file->isContentRecovered() && ContentRecognition::mayRefineScannedType(*type)) {
        sink->setNamer([type, file](SavedFile& saved) {
            // What the scan's walk learned of the file saves walking its copy again.
            std::unique_ptr<FileInf::FileInfo> info = file->learnedIdentification();
            if (!info)
                info = saved.identifyWritten();
            if (!ContentRecognition::refinesScannedType(*type, info->fileType()))
                return std::string();
            *type = info->fileType();
            return carvedName(file->getOffset(), *type);
        });
    } else if (!file->isContentRecovered()) {
        // Its line gives the saved file's type as a carved file's gives its own.
        *type = FileInf::ftNone;
        sink->setNamer([type](SavedFile& saved) {
            *type = saved.identifyWritten()->fileType();
            return std::string();
        });
    }
    // The line is written by the writer's thread as soon as the file is under its name: a run
    // killed at any moment leaves no file of its own without a line. Whether it is whole is
    // known by then (the engine keeps the file until its completion call).
    sink->setPublishedHandler([file, type](const std::string& path) {
        const std::string reason = file->getPartialReason();
        printLine("%s%s\t%s\n", fields(file, file->isPartial() ? "partial" : "completed", *type).c_str(),
            tsvField(path).c_str(), reason.empty() ? "-" : tsvField(reason).c_str());
    });
    *writer = sink.release();
    return true;
}

void RecoverHost::report(KN::RecoverableFile* file, KN::FileWriter* writer, bool completed)
{
    std::unique_ptr<SavedFile> sink(static_cast<SavedFile*>(writer));
    if (sink->ownsName() && !(completed && sink->finished())) {
        // Not saved: a deleted namesake finishing later may take the name.
        std::string wanted;
        std::vector<std::string> folders;
        target(file, folders, wanted);
        FSaveFolder.release(folders, wanted);
    }
    if (completed && !sink->finished()) {
        // Copied whole but not kept (no space for its name, the sync or the close failed):
        // a loss like a file that could not be created.
        tellOnce(sink->error());
        fail(file, "cannot save: " + sink->error());
        savedData(file, std::string());
        return;
    }
    if (completed) {
        // Its line was written when it took its name.
        ++FCompleted;
        if (file->isPartial())
            ++FPartial;
        FBytesWritten += sink->written();
        savedData(file, sink->relativePath());
        return;
    }
    if (const std::string& reason = file->getFailureReason(); !reason.empty()) {
        // The source could not give it (it lies past the source's end, the source went away):
        // a loss, with its reason; nothing of it was written.
        fail(file, reason);
        savedData(file, std::string());
        return;
    }
    if (!sink->writeError().empty()) {
        // The target took no more (full, or failing): a loss, said as such; the temporary is gone.
        tellOnce(sink->writeError());
        fail(file, "cannot write: " + sink->writeError());
        savedData(file, std::string());
        return;
    }
    ++FCancelled;
    printLine("%s-\t-\n", fields(file, "cancelled").c_str());
    savedData(file, std::string());
}

void RecoverHost::savedData(const KN::RecoverableFile* file, const std::string& path)
{
    if (file->isContentRecovered())
        return;
    const auto shared = FSharedData.find(file->getOffset());
    if (shared == FSharedData.end() || !shared->second.Path.empty() || path.empty())
        return;
    shared->second.Path = path;
    for (const std::string& line : shared->second.Waiting)
        printSkipped(line, path);
    shared->second.Waiting.clear();
}

void RecoverHost::printSkipped(const std::string& start, const std::string& path)
{
    ++FSkipped;
    printLine("%s%s\t%s\n", start.c_str(), path.empty() ? "-" : tsvField(path).c_str(),
        path.empty() ? "its data, named by an entry before it, could not be saved"
                     : "its data is saved for an entry before it");
}

void RecoverHost::fileSkipped(KN::RecoverableFile* file)
{
    const std::string start = fields(file, "skipped");
    const auto shared = FSharedData.find(file->getOffset());
    if (FListOnly || shared == FSharedData.end()) {
        printSkipped(start, std::string());
        return;
    }
    // The entry it repeats may still be being copied: its line follows that one's outcome.
    if (shared->second.Path.empty())
        shared->second.Waiting.push_back(start);
    else
        printSkipped(start, shared->second.Path);
}

void RecoverHost::finish()
{
    // Whatever still waits repeats data that was never saved.
    for (auto& [offset, shared] : FSharedData) {
        for (const std::string& line : shared.Waiting)
            printSkipped(line, std::string());
        shared.Waiting.clear();
    }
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
