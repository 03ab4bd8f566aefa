// Files::Linux::DirectoryEntryImpl.
#include "foundation/linux/src/DirectoryEntryImpl.h"

#include "foundation/linux/src/FileSystemCalls.h"
#include "foundation/src/Files/PathText.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace Files;

std::unique_ptr<Files::DirectoryEntryImpl> Files::DirectoryEntryImpl::create(const std::string& folder)
{
    return std::make_unique<Linux::DirectoryEntryImpl>(folder);
}

Linux::DirectoryEntryImpl::DirectoryEntryImpl(std::string folder)
    : Files::DirectoryEntryImpl(std::move(folder))
{
}

void Linux::DirectoryEntryImpl::startSearch()
{
    // Dropping the old stream and entry first means that each early return below leaves an ended
    // search.
    closeSearch();
    if (FFolder.empty())
        return;
    std::string path = FFolder;
    if (path.back() != Separator)
        path += Separator;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    // From here closedir also closes the descriptor; if fdopendir fails, it took nothing over and
    // the descriptor must be closed by hand.
    FSearch.reset(::fdopendir(descriptor));
    if (!FSearch) {
        ::close(descriptor);
        return;
    }
    fetch();
}

void Linux::DirectoryEntryImpl::findNext()
{
    if (FSearch)
        fetch();
    else
        closeSearch();
}

void Linux::DirectoryEntryImpl::closeSearch()
{
    FSearch.reset();
    FName.clear();
    FAttributes = {};
}

// Needs an open FSearch; both callers see to that.
void Linux::DirectoryEntryImpl::fetch()
{
    const dirent* entry = ::readdir(FSearch.get());
    if (!entry) {
        // The end of the listing, or a read error: either way the listing ends here.
        closeSearch();
        return;
    }
    // Copied, because the dirent may be overwritten by the next readdir or freed by closedir.
    FName = entry->d_name;
    FAttributes = {};
    // On failure the size and times keep their defaults, and a file system that reports DT_UNKNOWN
    // leaves both flags false.
    if (entryAttributes(::dirfd(FSearch.get()), entry->d_name, FAttributes) != 0) {
        // Gone or unreadable since the listing named it: keep what the listing itself says.
        FAttributes.isDirectory = entry->d_type == DT_DIR;
        FAttributes.isReparsePoint = entry->d_type == DT_LNK;
    }
}
