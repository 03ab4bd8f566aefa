// Files::DirectoryEntryImpl: the running listing behind a Files::DirectoryEntry. The
// platform supplies it (Files::Linux::DirectoryEntryImpl).
#pragma once

#include "foundation/src/Files/FileSystemInternal.h"

#include <memory>
#include <string>

namespace Files {

class DirectoryEntryImpl {
public:
    /// A private part for the folder, with no search running yet.
    static std::unique_ptr<DirectoryEntryImpl> create(const std::string& folder);

    virtual ~DirectoryEntryImpl() = default;

    /// Closes a running search and starts one over the folder, reading its first entry.
    /// An empty folder text, or a folder that cannot be listed, leaves no search and no entry.
    virtual void startSearch() = 0;

    /// Moves to the next entry; after the last one the search is closed and the entry cleared.
    virtual void findNext() = 0;

    virtual bool isSearching() const = 0;

    /// The folder as given to open, without an added separator.
    const std::string& folder() const { return FFolder; }

    /// The current entry's name; empty when there is none.
    const std::string& name() const { return FName; }
    const FileAttributes& attributes() const { return FAttributes; }

protected:
    explicit DirectoryEntryImpl(std::string folder)
        : FFolder(std::move(folder))
    {
    }

    std::string FFolder;
    std::string FName;
    FileAttributes FAttributes;
};

} // namespace Files
