// KN::FileSystemsLister: the engine's file-system analysis over the layout and volume analyzers
// of the file-system subsystem; the engine's default lister.
#pragma once

#include "recovery/src/FileSystemLister.h"

namespace KN {

class FileSystemsLister : public FileSystemLister {
public:
    ErrorCodes::EResult listFiles(Host& host, Utils::DataView& view, uint32_t layoutMode, uint32_t volumeMode,
        bool undeleteOnly, std::vector<FileSystemFile>& files) override;
    ErrorCodes::EResult probeLayout(Utils::DataView& view, uint32_t& confident, uint32_t& other) override;
    uint64_t volumesEnd(Utils::DataView& view) override;
};

} // namespace KN
