// SaveUI: what the save driver needs of the page that shows a save run.
#pragma once

#include "foundation/src/ErrorCodes/EResult.h"

#include <wx/bitmap.h>

#include <string>

namespace KNApp {
class ScanResultItem;
}

class SaveUI {
public:
    virtual ~SaveUI() = default;
    /// The picture of the file just handled; an invalid bitmap hides it.
    virtual void showItem(const wxBitmap& bitmap) = 0;
    /// The target of the file now being saved (UTF-8); empty at the end of a run.
    virtual void fileSaveStarted(const std::string& target) = 0;
    virtual void saveCompleted() = 0;
    /// The run ended early with this result.
    virtual void saveFailed(ErrorCodes::EResult result) = 0;
    virtual void fileSaved(KNApp::ScanResultItem* item, const std::string& target) = 0;
    virtual void fileFailed(
        KNApp::ScanResultItem* item, const std::string& target, ErrorCodes::EResult result)
        = 0;
    /// True to retry the file, false to stop the run.
    virtual bool askOutOfSpace() = 0;
    virtual bool askWriteError() = 0;
    /// True when the user confirms stopping.
    virtual bool askConfirmCancel() = 0;
    /// More bytes of the running file are at their target; throughput and time left changed.
    virtual void fileSaveProgress(const std::string& target) = 0;
};
