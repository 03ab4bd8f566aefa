// ScanController: drives one scan for the scan page. It starts the scan, mirrors every found
// item into the page's thumbnail strip, asks for thumbnails only for what can be seen plus a
// bounded margin (withdrawing what leaves it), keeps one preview request at a time, copies
// check marks into the items' keep flags, carries out Pause, Resume and Stop, and puts up the
// out-of-space and access prompts once each. GUI thread only.
#pragma once

#include "gui/wxutils/src/WXThumbnailsEventHandler.h"
#include "recovery/src/KNApp/ScanResultEventHandler.h"

#include <cstdint>
#include <string>
#include <vector>

class ScanUI;

class ScanController : public WXUtils::WXThumbnailsEventHandler, public KNApp::ScanResultEventHandler {
public:
    /// Look-ahead and look-behind in strip positions.
    struct Look {
        int ahead = 0;
        int behind = 0;
        bool operator==(const Look&) const = default;
    };
    /// How far beyond the visible range thumbnails are asked for, so that a screen full of
    /// thumbnails, the look-ahead and the look-behind fit into the thumbnail cache with two to
    /// spare. Sizes that are not positive give no look-ahead and no look-behind.
    static Look computeLook(
        int64_t screenWidth, int64_t pitch, int64_t cacheMiB, int64_t imageWidth, int64_t imageHeight);

    /// Starts the scan of the selected device; the page outlives the controller.
    explicit ScanController(ScanUI* ui);
    /// Detaches from the scan result and the strip.
    ~ScanController() override;
    ScanController(const ScanController&) = delete;
    ScanController& operator=(const ScanController&) = delete;

    /// 0 to 100; once the scan has ended, 100 when it completed, else where it stopped.
    int progressPercent() const;
    bool isScanPaused() const;
    bool isScanEnded() const { return FScanEnded; }
    /// True when the scan could not start because a scan or save already ran; the scan
    /// then counts as ended at once.
    bool startRefused() const { return FStartRefused; }
    /// 0 none, 1 the out-of-space prompt was shown, 2 the access prompt.
    int suspendPrompt() const { return FSuspendPrompt; }
    void pause();
    /// Ends a pause and both suspensions; the next suspension is reported again.
    void resume();
    /// Asks whether to stop; the scan waits while the question is open.
    void confirmCancel();
    /// Every 50 ms from the page: prompts, the end of the scan, the page's progress.
    void tick();
    /// Deletes every item of the scan result with its work file. The strip is emptied in one
    /// go first, so that a long row does not go item by item.
    void discardResults();

    const Look& look() const { return FLook; }
    int requestFirst() const { return FRequestFirst; }
    int requestEnd() const { return FRequestEnd; }
    const std::string& previewKey() const { return FPreviewKey; }

    // WXUtils::WXThumbnailsEventHandler
    void onVisibleRangeChanged(WXUtils::WXThumbnails* strip) override;
    void onSelectionChanged(WXUtils::WXThumbnails* strip, int index) override;
    void onCheckChanged(WXUtils::WXThumbnails* strip, int index) override;
    void onHoverChanged(WXUtils::WXThumbnails* strip, int index) override;
    bool canRename(WXUtils::WXThumbnails* strip, int index, const wxString& name) override;
    void rename(WXUtils::WXThumbnails* strip, int index) override;

    // KNApp::ScanResultEventHandler
    void itemAdded(KNApp::ScanResultItem* item) override;
    void itemChanged(KNApp::ScanResultItem* item) override;
    void thumbnailChanged(KNApp::ScanResultItem* item) override;
    void previewChanged(KNApp::ScanResultItem* item) override;
    void itemRemoved(KNApp::ScanResultItem* item) override;
    void itemRenamed(KNApp::ScanResultItem* item) override;

private:
    KNApp::ScanResultItem* itemAt(int index) const;
    void refreshControls();
    /// Destroys the items whose recovery was cancelled, outside the scan result's calls.
    void disposeCanceled();

    ScanUI* FUI; // not owned
    Look FLook;
    int FRequestFirst = 0;
    int FRequestEnd = 0;
    /// Items left the strip: its indexes moved under the requested range, which the next
    /// range change then walks whole.
    bool FRequestsMoved = false;
    std::string FPreviewKey;
    KNApp::ScanResultItem* FSelectedItem = nullptr; // not owned
    KNApp::ScanResultItem* FInfoItem = nullptr; // not owned
    bool FScanEnded = false;
    int FLastPercent = 0; // the share done at the last tick that saw the scan run
    bool FStartRefused = false;
    int FSuspendPrompt = 0;
    std::vector<std::string> FCanceledKeys;
    bool FDisposePosted = false;
};
