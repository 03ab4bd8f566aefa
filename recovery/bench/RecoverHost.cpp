#include "recovery/bench/RecoverHost.h"

#include "fileinf/src/FileTypes.h"
#include "foundation/src/Files/File.h"
#include "foundation/src/Files/FileSystem.h"
#include "foundation/src/Files/PathText.h"
#include "foundation/src/Files/SafeFileName.h"
#include "recovery/src/FileWriter.h"
#include "recovery/src/RecoverableFile.h"

#include <cinttypes>
#include <memory>

namespace {

/// One file in the output folder. A file that is not finished is deleted: a cancelled or
/// failed copy leaves nothing behind.
class FolderFileWriter : public KN::FileWriter {
public:
    explicit FolderFileWriter(const std::string& path)
        : FFile(path)
    {
    }
    ~FolderFileWriter() override { discard(); }

    bool create() { return FFile.createNew(true); }
    bool write(const uint8_t* bytes, uint32_t length) override
    {
        if (FFile.write(bytes, length) != length)
            return false;
        FWritten += length;
        return true;
    }
    void abort() override { discard(); }
    void finish() override { FFinished = FFile.close(); }

    const std::string& path() const { return FFile.fileName(); }
    bool finished() const { return FFinished; }
    uint64_t written() const { return FWritten; }

private:
    void discard()
    {
        if (FFinished || FDiscarded)
            return;
        FDiscarded = true;
        if (FFile.isOpen())
            (void)FFile.close();
        (void)FFile.remove();
    }

    Files::File FFile;
    uint64_t FWritten = 0;
    bool FFinished = false;
    bool FDiscarded = false;
};

/// A text from the medium for one TSV field: tabs, line ends, backslashes and other control
/// bytes escaped.
std::string field(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        const auto byte = uint8_t(c);
        if (c == '\\')
            out += "\\\\";
        else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else
            out += c;
    }
    return out;
}

} // namespace

RecoverHost::RecoverHost(std::string folder, std::atomic<bool>& interrupted, bool listOnly)
    : FFolder(std::move(folder))
    , FInterrupted(interrupted)
    , FListOnly(listOnly)
{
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

std::string RecoverHost::freeName(const std::string& wanted) const
{
    const auto taken = [this](const std::string& name) {
        const std::string path = FFolder + "/" + name;
        return Files::isFile(path) || Files::isDirectory(path);
    };
    if (!taken(wanted))
        return wanted;
    const size_t dot = wanted.rfind('.');
    const std::string base = dot == std::string::npos || dot == 0 ? wanted : wanted.substr(0, dot);
    const std::string extension = dot == std::string::npos || dot == 0 ? "" : wanted.substr(dot);
    for (uint64_t n = 1;; ++n) {
        const std::string candidate = Files::safeFileName(base + " (" + std::to_string(n) + ")" + extension);
        if (!taken(candidate))
            return candidate;
    }
}

bool RecoverHost::fileRecoverable(KN::RecoverableFile* file, KN::FileWriter** writer)
{
    *writer = nullptr;
    if (FInterrupted.load())
        return false;
    if (FListOnly) {
        std::printf("%" PRIu64 "\t%" PRIu64 "\t%s\tlisted\t%s\t%s\t%s\t%s\t-\n", file->getOffset(), file->getSize(),
            file->isContentRecovered() ? FileInf::fileTypeName(file->getFileType()) : "-",
            file->isOriginalDeleted() ? "deleted" : "present", file->getFileSystem() ? file->getFileSystem() : "-",
            field(file->getOriginalPath()).c_str(), field(file->getName()).c_str());
        return true;
    }
    std::string wanted;
    if (file->isContentRecovered()) {
        char name[64];
        std::snprintf(name, sizeof name, "%016" PRIX64 ".%s", file->getOffset(),
            FileInf::fileTypeDefinition(file->getFileType()).FExtension);
        wanted = name;
    } else {
        wanted = Files::safeFileName(file->getName());
    }
    // A name may be taken between the check and the create (another program): try again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto sink = std::make_unique<FolderFileWriter>(FFolder + "/" + freeName(wanted));
        if (sink->create()) {
            *writer = sink.release();
            return true;
        }
        if (!Files::isFile(sink->path()))
            break;
    }
    std::fprintf(stderr, "kn_recover: cannot create a file for %s in %s\n", field(wanted).c_str(), FFolder.c_str());
    return true;
}

void RecoverHost::report(KN::RecoverableFile* file, KN::FileWriter* writer, bool completed)
{
    auto* sink = static_cast<FolderFileWriter*>(writer);
    completed = completed && sink->finished();
    if (completed) {
        ++FCompleted;
        FBytesWritten += sink->written();
    } else {
        ++FCancelled;
    }
    // offset, size, type, status, deleted, file system, original path, name on the medium, saved as
    std::printf("%" PRIu64 "\t%" PRIu64 "\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", file->getOffset(), file->getSize(),
        file->isContentRecovered() ? FileInf::fileTypeName(file->getFileType()) : "-",
        completed ? "completed" : "cancelled", file->isOriginalDeleted() ? "deleted" : "present",
        file->getFileSystem() ? file->getFileSystem() : "-", field(file->getOriginalPath()).c_str(),
        field(file->getName()).c_str(), completed ? field(Files::fileNameOf(sink->path())).c_str() : "-");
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
