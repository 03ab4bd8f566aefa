// RecoverHost: kn_recover's host of the engine. It writes every offered file into the output
// folder under a name of its own (offset and extension for carved files; for file-system files
// the sanitised medium name, in the folders the file was found in, with " (n)" on a clash;
// on a source of several file systems, below a folder of its volume's, "Volume at byte N";
// a present file's name is its own, a deleted entry of its name gets the " (n)" name),
// prints one tab-separated line per file on standard output (also for a file it could not
// write, and for an entry whose data another entry's file holds) and the progress on standard
// error, and cancels the scan once asked to (the Ctrl-C handler only sets a flag).
#pragma once

#include "fileinf/src/FileTypes.h"
#include "recovery/kn_recover/SaveFolder.h"
#include "recovery/src/EventHandler.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

class RecoverHost : public KN::EventHandler {
public:
    /// listOnly: every file is listed (status "listed") and none is saved, to measure the scan alone.
    RecoverHost(std::string folder, std::atomic<bool>& interrupted, bool listOnly = false);

    bool progress(uint64_t position, uint64_t end, uint64_t bytesPerSecondNow, uint64_t bytesPerSecondOverall) override;
    bool addErrorBlocks(uint64_t first, uint32_t count) override;
    bool currentSector(uint64_t first, uint32_t count) override;
    bool fileRecoverable(KN::RecoverableFile* file, KN::FileWriter** writer) override;
    bool fileRecoveryCompleted(KN::RecoverableFile* file, KN::FileWriter* writer) override;
    bool fileRecoveryCanceled(KN::RecoverableFile* file, KN::FileWriter* writer) override;
    void fileSkipped(KN::RecoverableFile* file) override;
    void fileListed(const KN::RecoverableFile* file) override;
    /// After the scan: the lines still waiting for a file that was never saved.
    void finish();
    /// The source's own length and the blocks the engine reads it in, before the scan: the
    /// last block of an image cut inside a block holds fewer bytes than a block.
    void setSourceBytes(uint64_t bytes, uint32_t blockSize)
    {
        FSourceBytes = bytes;
        FBlockSize = blockSize;
    }

    /// False when the folder could not be opened.
    bool ready() const { return FSaveFolder.isOpen(); }
    uint64_t filesCompleted() const { return FCompleted; }
    uint64_t filesCancelled() const { return FCancelled; }
    /// Files that could not be saved at all (no file could be created or written for them, the
    /// source holds none of their bytes or went away before they were read).
    uint64_t filesFailed() const { return FFailed.load(); }
    /// Saved files of which only a part is there (among filesCompleted).
    uint64_t filesPartial() const { return FPartial; }
    /// Entries whose data was not saved again for them.
    uint64_t filesSkipped() const { return FSkipped; }
    uint64_t bytesWritten() const { return FBytesWritten; }
    uint64_t badBlocks() const { return FBadBlocks.load(); }
    /// The source's bytes the engine read, each read counted (a block read twice twice).
    uint64_t bytesRead() const { return FBytesRead.load(); }
    uint64_t lastRate() const { return FLastRate; }

private:
    /// Where the data of file-system entries starting at one place was saved, and the lines of
    /// the entries repeating it that wait for that.
    struct SharedData {
        std::string Path;
        std::vector<std::string> Waiting;
    };

    /// The line's first eight fields, each followed by a tab; the type is the file's own unless
    /// identifying the saved copy refined it.
    static std::string fields(const KN::RecoverableFile* file, const char* status,
        FileInf::EFileType type = FileInf::ftNone);
    /// Where a file is saved below the folder: the folders in it and the name wanted.
    static void target(
        const KN::RecoverableFile* file, std::vector<std::string>& folders, std::string& wanted);
    static std::string listedKey(const std::vector<std::string>& folders, const std::string& wanted);
    void report(KN::RecoverableFile* file, KN::FileWriter* writer, bool completed);
    void fail(const KN::RecoverableFile* file, const std::string& reason);
    /// Standard error hears of each reason once; the lines say which files it cost.
    void tellOnce(const std::string& reason);
    void savedData(const KN::RecoverableFile* file, const std::string& path);
    void printSkipped(const std::string& start, const std::string& path);

    std::string FFolder;
    SaveFolder FSaveFolder;
    std::atomic<bool>& FInterrupted;
    bool FListOnly = false;
    std::atomic<uint64_t> FBadBlocks { 0 };
    std::atomic<uint64_t> FBytesRead { 0 };
    uint64_t FSourceBytes = UINT64_MAX;
    uint32_t FBlockSize = 512;
    uint64_t FCompleted = 0;
    uint64_t FCancelled = 0;
    std::atomic<uint64_t> FFailed { 0 };
    uint64_t FBytesWritten = 0;
    uint64_t FLastRate = 0;
    uint64_t FPartial = 0;
    uint64_t FSkipped = 0;
    // Scan thread only, as the two below.
    std::map<uint64_t, SharedData> FSharedData;
    std::set<std::string> FTold;
    // The names reserved for listed present files not offered yet, by listedKey.
    std::map<std::string, uint32_t> FListed;
};
