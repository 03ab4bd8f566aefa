// KNApp::ScanThreadEventFileRecoveryCompleted: every byte of a found file is in its work file
// (zeros where the source could not be read), which is identified. The event owns the open
// work file and its identification until a receiver takes them (release); an event destroyed
// with its work file still held deletes the file from disk, so no work file outlives the
// events that nobody took.
#pragma once

#include "recovery/src/KNApp/ScanThreadEvent.h"

#include <memory>
#include <string>

namespace FileInf {
class FileInfo;
}
namespace Files {
class File;
}

namespace KNApp {

class ScanThreadEventFileRecoveryCompleted : public ScanThreadEvent {
public:
    ScanThreadEventFileRecoveryCompleted(
        std::unique_ptr<Files::File> workFile, std::unique_ptr<FileInf::FileInfo> fileInfo, std::string key);
    ~ScanThreadEventFileRecoveryCompleted() override;

    std::unique_ptr<Files::File> FWorkFile;
    std::unique_ptr<FileInf::FileInfo> FFileInfo;
    std::string FKey;
    /// Why only part of the file is there (KN::RecoverableFile::getPartialReason); empty when
    /// it is whole.
    std::string FPartialReason;
};

} // namespace KNApp
