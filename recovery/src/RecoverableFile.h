// KN::RecoverableFile: one file the engine found, by its content or in a file system, as the
// host sees it. Names and paths come from the medium and are data: a host that makes a path
// of them goes through Files::safeFileName.
#pragma once

#include "fileinf/src/FileTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace FileInf {
class FileInfo;
}

namespace Log {
class ObjectDumper;
}

namespace KN {

struct RecoverableFileImpl;

class RecoverableFile {
public:
    explicit RecoverableFile(std::unique_ptr<RecoverableFileImpl> record);
    ~RecoverableFile();
    RecoverableFile(const RecoverableFile&) = delete;
    RecoverableFile& operator=(const RecoverableFile&) = delete;

    bool isContentRecovered() const;
    bool isFileSystemRecovered() const { return !isContentRecovered(); }
    /// Empty when the file has none.
    const char* getName() const;
    uint64_t getSize() const;
    /// Byte offset of the file's first byte on the scanned device (hosts name carved files by it).
    uint64_t getOffset() const;
    FileInf::EFileType getFileType() const;
    /// "FAT12", "FAT16", "FAT32", "ExFAT", "NTFS", "Unknown", "<Unknown>"; null for a file
    /// found by its content.
    const char* getFileSystem() const;
    /// "A/B/" for a file in directory B inside A; empty at the top and for content files.
    const char* getOriginalPath() const;
    /// Byte offset on the scanned device of the file system the file was found in; 0 for a
    /// file found by its content.
    uint64_t getVolumeOffset() const;
    /// How many file systems the scan found files in (files of two volumes may share a path);
    /// 0 for a file found by its content.
    uint32_t getVolumeCount() const;
    bool isOriginalDeleted() const;
    /// Only part of the file is there: its entry names more bytes than its data holds (and
    /// getSize() is the part), its data may not be its own, or some of its bytes could not be
    /// read (zeros stand in their place). Known for sure once its copy is finished.
    bool isPartial() const;
    /// Why the file is partial, for people: the reasons joined by "; "; empty when it is whole.
    std::string getPartialReason() const;
    /// Byte ranges [begin, end) of the file that could not be read and were written as zeros,
    /// in order; set before the writer's finish is called.
    const std::vector<std::pair<uint64_t, uint64_t>>& getUnreadableRanges() const;
    /// Why the source could not give the file at all (it lies past the end of the source, the
    /// source went away), for the completion call that says it was not copied; empty when its
    /// copy was cancelled or failed at its target.
    const std::string& getFailureReason() const;
    /// The copy's identification (FileSize its size) as the scan's walk of the file learned
    /// it, so that the copy is not walked again; null where that walk did not tell all of the
    /// file or the copy may hold other bytes than it walked (partial, unreadable parts): the
    /// copy is then identified by itself. Known for sure once its copy is finished.
    std::unique_ptr<FileInf::FileInfo> learnedIdentification() const;

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    // The copy adds what it found out, while the file is its own.
    friend class WriterThread;
    friend class KorvaneImpl;

    std::unique_ptr<RecoverableFileImpl> FImpl;
};

} // namespace KN
