// Files::DirectoryEntry: the current entry of a listing of one folder, moving entry by entry.
#pragma once

#include "foundation/src/Utils/Time.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Files {

class DirectoryEntryImpl;

class DirectoryEntry {
public:
    /// Starts listing the folder (see open).
    explicit DirectoryEntry(const std::string& folder);
    DirectoryEntry(DirectoryEntry&&) noexcept;
    DirectoryEntry& operator=(DirectoryEntry&&) noexcept;
    ~DirectoryEntry();

    /// Starts a new listing of the folder and reads its first entry. An empty text, or a
    /// folder that does not exist or cannot be read, gives no entry (an empty name).
    /// "." and ".." are listed like any other entry. The folder text is used as it is ('\'
    /// is a character of a name here): normalise a Windows-style text first.
    void open(const std::string& folder);

    /// Moves to the next entry; after the last one the name becomes empty.
    void next();

    /// The listed folder, ending with '/' when not empty.
    const std::string& folder() const { return FFolder; }

    /// The entry's name; empty when the listing has ended.
    const std::string& name() const { return FName; }

    /// The folder and the name joined.
    std::string fullPath() const { return FFolder + FName; }

    /// Size in bytes; 0 for a symbolic link.
    uint64_t size() const { return FSize; }

    /// 0 when the system gives none (a creation time on a file system that keeps none, a
    /// time before 1970).
    Utils::Time lastWriteTime() const { return FLastWriteTime; }
    Utils::Time creationTime() const { return FCreationTime; }
    Utils::Time lastAccessTime() const { return FLastAccessTime; }

    /// A folder, or a symbolic link to one.
    bool isDirectory() const { return FIsDirectory; }

    /// A symbolic link; its times are the link's own.
    bool isReparsePoint() const { return FIsReparsePoint; }

    /// Anything that is not a folder.
    bool isFile() const { return FIsFile; }

private:
    void clear();
    void readEntry();

    std::unique_ptr<DirectoryEntryImpl> FImpl;
    std::string FFolder;
    std::string FName;
    uint64_t FSize = 0;
    Utils::Time FLastWriteTime;
    Utils::Time FCreationTime;
    Utils::Time FLastAccessTime;
    bool FIsDirectory = false;
    bool FIsReparsePoint = false;
    bool FIsFile = false;
};

} // namespace Files
