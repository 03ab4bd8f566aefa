// KN::UnavailableFileSystemLister: the engine's file-system analysis while the file-system
// analyzers are not part of the build: it finds nothing and says so with resNotImplemented.
#pragma once

#include "recovery/src/FileSystemLister.h"

namespace KN {

class UnavailableFileSystemLister : public FileSystemLister {
public:
    ErrorCodes::EResult listFiles(Host&, Utils::DataView&, uint32_t, uint32_t, bool,
        std::vector<FileSystemFile>&) override
    {
        return ErrorCodes::resNotImplemented;
    }
    ErrorCodes::EResult probeLayout(Utils::DataView&, uint32_t&, uint32_t&) override
    {
        return ErrorCodes::resNotImplemented;
    }
};

} // namespace KN
