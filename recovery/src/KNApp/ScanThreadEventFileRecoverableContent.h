// KNApp::ScanThreadEventFileRecoverableContent: a file found by its content.
#pragma once

#include "fileinf/src/FileTypes.h"
#include "recovery/src/KNApp/ScanThreadEventFileRecoverable.h"

namespace KNApp {

class ScanThreadEventFileRecoverableContent : public ScanThreadEventFileRecoverable {
public:
    ScanThreadEventFileRecoverableContent()
        : ScanThreadEventFileRecoverable(steFileRecoverableContent)
    {
    }

    /// The type the content scan recognized.
    FileInf::EFileType FFileType = FileInf::ftUnknown;
};

} // namespace KNApp
