// Files::Linux::DirectoryEntryImpl: a folder listing over opendir/readdir; each entry is
// examined without following a symbolic link.
#pragma once

#include "foundation/src/Files/DirectoryEntryImpl.h"

#include <dirent.h>
#include <memory>

namespace Files::Linux {

class DirectoryEntryImpl final : public Files::DirectoryEntryImpl {
public:
    explicit DirectoryEntryImpl(std::string folder);

    void startSearch() override;
    void findNext() override;
    bool isSearching() const override { return FSearch != nullptr; }

private:
    void closeSearch();
    void fetch();

    std::unique_ptr<DIR, int (*)(DIR*)> FSearch { nullptr, ::closedir };
};

} // namespace Files::Linux
