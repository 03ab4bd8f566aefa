// KNApp::ScanThreadEventFileRecoverableFileSystem: a file found in a file system.
#pragma once

#include "recovery/src/KNApp/ScanThreadEventFileRecoverable.h"

#include <string>

namespace KNApp {

class ScanThreadEventFileRecoverableFileSystem : public ScanThreadEventFileRecoverable {
public:
    ScanThreadEventFileRecoverableFileSystem()
        : ScanThreadEventFileRecoverable(steFileRecoverableFileSystem)
    {
    }

    /// The file system's type name.
    std::string FFileSystem;
    /// "A/B/" for a file in directory B inside A.
    std::string FOriginalPath;
    bool FOriginalDeleted = false;
};

} // namespace KNApp
