// SavedFile: one file kn_recover writes below its SaveFolder, under a temporary name (or none)
// until it is finished: then it is synced and takes its name, the wanted one or the first
// "name (n).ext" free, never replacing a file. A file that is not finished is deleted: a
// cancelled or failed copy leaves nothing behind. As soon as it is under its name, the writer's
// thread calls the published handler, so that its result line follows at once.
#pragma once

#include "recovery/src/FileWriter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace FileInf {
class FileInfo;
}

class ReservedNames;

class SavedFile : public KN::FileWriter {
public:
    /// Takes both descriptors: the folder holding the file and the file, written under the
    /// temporary name (empty for an unnamed file). folderPath is the folder's path below the
    /// save folder, '/'-ended or empty.
    SavedFile(int folder, int handle, std::string temporary, std::string wanted, std::string folderPath);
    ~SavedFile() override;
    SavedFile(const SavedFile&) = delete;
    SavedFile& operator=(const SavedFile&) = delete;

    bool write(const uint8_t* bytes, uint32_t length) override;
    void abort() override { discard(); }
    void finish() override;

    /// The names kept for present files (those of its folder under folderKey), which this file
    /// passes by as taken ones; ownName: its wanted name is kept for it, and it takes it.
    void setReservedNames(std::shared_ptr<const ReservedNames> names, std::string folderKey, bool ownName)
    {
        FReserved = std::move(names);
        FFolderKey = std::move(folderKey);
        FOwnName = ownName;
    }
    /// Called on the thread that finishes the file once it is whole, before it takes its name:
    /// answers the name it takes instead of the wanted one, or an empty text to keep that.
    void setNamer(std::function<std::string(SavedFile&)> namer) { FNamer = std::move(namer); }
    /// What identification makes of the bytes written; unknown when they cannot be read back.
    std::unique_ptr<FileInf::FileInfo> identifyWritten() const;
    /// Called with the relative path on the thread that finishes the file, right after it took
    /// its name.
    void setPublishedHandler(std::function<void(const std::string&)> handler) { FPublished = std::move(handler); }
    /// The path below the save folder, '/'-separated, once finished.
    const std::string& relativePath() const { return FRelativePath; }
    bool finished() const { return FFinished; }
    /// Whether its wanted name was reserved for it.
    bool ownsName() const { return FOwnName; }
    uint64_t written() const { return FWritten; }
    /// Why a finished copy could not be kept (empty otherwise).
    const std::string& error() const { return FError; }
    /// Why the first write that failed did (empty while none did): the copy is then aborted.
    const std::string& writeError() const { return FWriteError; }

private:
    void discard();
    bool publish();

    int FFolder = -1;
    int FHandle = -1;
    std::string FTemporary;
    std::string FWanted;
    std::string FFolderPath;
    std::string FRelativePath;
    std::string FError;
    std::string FWriteError;
    std::function<std::string(SavedFile&)> FNamer;
    std::function<void(const std::string&)> FPublished;
    std::shared_ptr<const ReservedNames> FReserved;
    std::string FFolderKey;
    bool FOwnName = false;
    // The wanted name is in the form for targets that refuse some characters.
    bool FPortable = false;
    uint64_t FWritten = 0;
    bool FFinished = false;
    bool FDiscarded = false;
};
