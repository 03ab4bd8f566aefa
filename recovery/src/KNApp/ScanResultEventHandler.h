// KNApp::ScanResultEventHandler: the one listener of the scan result (the scan page's or the
// save page's driver), told of every change on the GUI thread.
#pragma once

namespace KNApp {

class ScanResultItem;

class ScanResultEventHandler {
public:
    virtual ~ScanResultEventHandler() = default;
    virtual void itemAdded(ScanResultItem* item) = 0;
    /// The item's recovery state changed or its recovery completed. The listener may destroy
    /// and delete an item that became Canceled from inside this call.
    virtual void itemChanged(ScanResultItem* item) = 0;
    virtual void thumbnailChanged(ScanResultItem* item) = 0;
    virtual void previewChanged(ScanResultItem* item) = 0;
    /// The item left the result; it is still whole during the call.
    virtual void itemRemoved(ScanResultItem* item) = 0;
    /// The item's target file name changed.
    virtual void itemRenamed(ScanResultItem* item) = 0;
};

} // namespace KNApp
