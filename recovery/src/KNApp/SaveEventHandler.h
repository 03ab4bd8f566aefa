// KNApp::SaveEventHandler: the listener of a save run, implemented by the save page's driver.
// Keys are the items' keys (their work files' paths), targets full target paths; all texts
// UTF-8. Everything is called on the GUI thread, from the controller's tick or from the calls
// that start and stop a run.
#pragma once

#include "foundation/src/ErrorCodes/EResult.h"

#include <cstdint>
#include <string>

namespace KNApp {

class SaveEventHandler {
public:
    virtual ~SaveEventHandler() = default;

    /// The save thread began the file.
    virtual void fileSaveStarted(const std::string& key, const std::string& target) = 0;
    /// The file's save failed and is not tried again.
    virtual void fileSaveFailed(const std::string& key, const std::string& target, ErrorCodes::EResult result)
        = 0;
    /// The file is at its target.
    virtual void fileSaveCompleted(const std::string& key, const std::string& target) = 0;
    /// Byte progress of a large file that is copied, between its start and its end.
    virtual void fileSaveProgress(
        const std::string& key, const std::string& target, uint64_t done, uint64_t total)
        = 0;
    /// A kept item was passed over because its file category is not saved.
    virtual void fileSaveSkipped(const std::string& key, const std::string& targetFileName) = 0;
    /// Every kept file was handled; the run has ended.
    virtual void saveCompleted() = 0;
    /// The run ended early: resCancelled after the user stopped it, resOutOfSpace or
    /// resAccessDenied after the user declined to retry, resInvalidParameter when the save folder
    /// lies on the device that was scanned (nothing was made then).
    virtual void saveFailed(ErrorCodes::EResult result) = 0;
    /// A file failed for lack of space; true asks for a retry (after choosing another folder).
    virtual bool askOutOfSpace() = 0;
    /// A file failed with access denied; true asks for a retry.
    virtual bool askWriteError() = 0;
};

} // namespace KNApp
