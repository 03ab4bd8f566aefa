// PageDevice: wizard page 2. The devices the controller lists (disks, volumes, image files),
// a toggle that lists all devices, and buttons that open an image file as the scan source or
// save the selected device into an image file. The selection is stored at once; Next needs a
// device that is still listed.
#pragma once

#include "foundation/src/ErrorCodes/EResult.h"
#include "gui/src/BasePage.h"
#include "gui/wxutils/src/WXPushButtonController.h"
#include "gui/wxutils/src/WXToggleButtonController.h"

#include <memory>
#include <string>

class wxBitmapButton;
class wxCommandEvent;
class wxFileDialog;
class wxGrid;
class wxGridEvent;
class wxIdleEvent;
class wxStaticBitmap;
namespace WXUtils {
class GridRowKeys;
class TransparentBitmap;
class TransparentText;
}

class PageDevice : public BasePage {
public:
    static constexpr wxWindowID PageId = 10400;
    static constexpr wxWindowID DeviceGridId = 10401;
    static constexpr wxWindowID ButtonShowAllDevicesId = 10402;
    static constexpr wxWindowID ButtonOpenFileId = 10403;
    static constexpr wxWindowID ButtonSaveFileId = 10404;

    PageDevice();
    /// Only the parent and the size are used.
    PageDevice(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style);
    ~PageDevice() override;

    void CreateControls() override;
    void updateTexts() override;
    void updateControls() override;
    void refreshPage() override;
    bool isNextEnabled() override;
    wxWindow* mainControl() override;

    /// Fills the list from the controller's device list as the last rescan left it.
    void refreshDeviceList();

    /// Where an image file may be opened from: a regular file or a block device. A folder,
    /// FIFO, socket or character device gives resInvalidParameter (a scan of a FIFO would
    /// wait forever), a name that cannot be examined resNotFound.
    static ErrorCodes::EResult checkSourceFile(const std::string& path);
    /// A rescan has added the image file the user chose (selected) or refused it (a message
    /// with the result code).
    static void showImageFileResult(const std::string& path, ErrorCodes::EResult result);
    /// The file the dialog's answer names, separators normalised.
    static std::string chosenPath(const wxFileDialog& dialog);
    /// The file dialog's folder and name as one path.
    static std::string joinPath(const wxString& directory, const wxString& name);
    /// The image file a save chooser's answer means. GTK selects only the stem of the default
    /// name, so "copy1.img" typed over it comes back as "copy1.img.IMG": a name that ends with
    /// the image extension (in any case) before the default's ".IMG" is kept as typed; a name
    /// without the extension gets it once.
    static std::string imagePath(const std::string& chosen);

    void openFileAsSource(wxIdleEvent& event);
    void onDeviceSelected(wxGridEvent& event);
    void onShowAllDevices(wxCommandEvent& event);
    void onOpenFile(wxCommandEvent& event);
    void onSaveFile(wxCommandEvent& event);

    wxGrid* deviceGrid() const { return FDeviceGrid; }
    wxBitmapButton* showAllButton() const { return FButtonShowAllDevices; }
    wxBitmapButton* openFileButton() const { return FButtonOpenFile; }
    wxBitmapButton* saveFileButton() const { return FButtonSaveFile; }
    bool openFileRequested() const { return FOpenFileRequested; }

private:
    WXUtils::TransparentText* FLabelDeviceListHeader = nullptr;
    WXUtils::TransparentBitmap* FImage = nullptr;
    wxGrid* FDeviceGrid = nullptr;
    wxBitmapButton* FButtonShowAllDevices = nullptr;
    WXUtils::TransparentText* FLabelShowAllDevices = nullptr;
    wxBitmapButton* FButtonOpenFile = nullptr;
    WXUtils::TransparentText* FLabelOpenFile = nullptr;
    wxBitmapButton* FButtonSaveFile = nullptr;
    WXUtils::TransparentText* FLabelSaveFile = nullptr;
    wxStaticBitmap* FFooterImage = nullptr;
    WXUtils::TransparentText* FLabelDeviceListFooter = nullptr;
    WXUtils::WXPushButtonController FPushOpenFile;
    WXUtils::WXPushButtonController FPushSaveFile;
    WXUtils::WXToggleButtonController FToggleShowAllDevices;
    bool FOpenFileRequested = false;
    std::unique_ptr<WXUtils::GridRowKeys> FRowKeys;

    /// Set while the page refills its list: the grid then moves its cursor on its own.
    bool FFilling = false;

    wxDECLARE_DYNAMIC_CLASS(PageDevice);
    wxDECLARE_EVENT_TABLE();
};
