// Files::DirectoryEntry.
#include "foundation/src/Files/DirectoryEntry.h"

#include "foundation/src/Files/DirectoryEntryImpl.h"
#include "foundation/src/Files/PathText.h"

using namespace Files;

DirectoryEntry::DirectoryEntry(const std::string& folder) { open(folder); }

// The special members are defined here because destroying the unique_ptr needs the complete
// DirectoryEntryImpl, which the header only declares.
DirectoryEntry::DirectoryEntry(DirectoryEntry&&) noexcept = default;
DirectoryEntry& DirectoryEntry::operator=(DirectoryEntry&&) noexcept = default;
DirectoryEntry::~DirectoryEntry() = default;

void DirectoryEntry::open(const std::string& folder)
{
    FFolder = folder;
    if (!FFolder.empty() && FFolder.back() != Separator)
        FFolder += Separator;
    // Resets the fields first, so that no entry of the previous folder remains if create or
    // startSearch throws.
    clear();
    FImpl.reset(); // the old search closes before the new one opens
    // Receives the text as given, without the added separator.
    FImpl = DirectoryEntryImpl::create(folder);
    FImpl->startSearch();
    readEntry();
}

void DirectoryEntry::next()
{
    // An empty name marks the end, so further calls to next skip findNext and just clear again.
    if (!FName.empty() && FImpl && FImpl->isSearching())
        FImpl->findNext();
    readEntry();
}

void DirectoryEntry::clear()
{
    FName.clear();
    FSize = 0;
    FLastWriteTime = FCreationTime = FLastAccessTime = Utils::Time();
    FIsDirectory = FIsReparsePoint = FIsFile = false;
}

void DirectoryEntry::readEntry()
{
    // FImpl is null after a move from this object; it then reads as an ended listing.
    if (!FImpl || FImpl->name().empty()) {
        clear();
        return;
    }
    const FileAttributes& attributes = FImpl->attributes();
    FName = FImpl->name();
    FSize = attributes.size;
    FLastWriteTime = attributes.lastWriteTime;
    FCreationTime = attributes.creationTime;
    FLastAccessTime = attributes.lastAccessTime;
    FIsDirectory = attributes.isDirectory;
    FIsReparsePoint = attributes.isReparsePoint;
    FIsFile = !attributes.isDirectory;
}
