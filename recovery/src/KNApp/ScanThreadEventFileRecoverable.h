// KNApp::ScanThreadEventFileRecoverable: a file was found and its work file made; its bytes
// are on the way. Names come from the medium: data, never a path.
#pragma once

#include "recovery/src/KNApp/ScanThreadEvent.h"

#include <cstdint>
#include <string>

namespace KNApp {

class ScanThreadEventFileRecoverable : public ScanThreadEvent {
public:
    using ScanThreadEvent::ScanThreadEvent;

    /// The engine's name of the file.
    std::string FName;
    uint64_t FSize = 0;
    /// The work file's path.
    std::string FKey;
    /// Byte offset of the file's first byte on the scanned device.
    uint64_t FOffset = 0;
};

} // namespace KNApp
