// TSL::CutBackupRecord: what the report needs of a backup that the program's end (a signal,
// a kill) cut, kept in the settings beside the record of its image (Application::UnfinishedFile),
// so that the next start lists it as a cancelled backup is listed: its disk as it was, what the
// image holds of it, the time it ran. The disk and its size are stored when the copy starts;
// what the image holds when a close cancels the copy (a kill leaves the image's size to go on).
#pragma once

#include <memory>
#include <string>

namespace Application {
class Controller;
}

namespace TSL {

class Operation;
class OperationBackup;
class TSLDevice;

class CutBackupRecord {
public:
    /// The settings group that holds the record.
    static constexpr const char* Key = "IncompleteImageBackup";

    explicit CutBackupRecord(Application::Controller& program);

    /// The backup starts on the device (null when it is not listed): its image, its disk as the
    /// run names it and the disk's size.
    void begin(const OperationBackup& backup, const TSLDevice* device);
    /// The program ends with the backup cancelled: how far it came.
    void cut(const Operation& backup);
    /// The record is told or no longer needed.
    void end();
    /// At the start: the cut backup of the image as a cancelled operation, ready to be listed;
    /// null when no record of that image is kept.
    std::unique_ptr<OperationBackup> restore(const std::string& image) const;

private:
    Application::Controller& FProgram; // not owned
};

} // namespace TSL
