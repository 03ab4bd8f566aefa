// KN::FileSystemsLister: the engine's file-system analysis over the layout and volume analyzers
// of the file-system subsystem. Not built until that subsystem is part of the build: the
// recovery CMakeLists then adds this source, links filesystems, and KorvaneImpl::construct
// makes it the default lister in place of UnavailableFileSystemLister.
#pragma once

#include "recovery/src/FileSystemLister.h"

namespace KN {

class FileSystemsLister : public FileSystemLister {
public:
    ErrorCodes::EResult listFiles(Host& host, Utils::DataView& view, uint32_t layoutMode, uint32_t volumeMode,
        bool undeleteOnly, std::vector<FileSystemFile>& files) override;
    ErrorCodes::EResult probeLayout(Utils::DataView& view, uint32_t& confident, uint32_t& other) override;
};

} // namespace KN
