// TSL::TSLController: the one controller of the diagnostics program. On the window framework it
// owns the program's device manager and its device icons, decides which disks and volumes are
// shown (the OEM keys "Settings/Devices/Include{Physical|Logical}<type>" and the settings
// "ShowPhysicalDevices" and "ShowLogicalDevices"), keeps one wrapper per shown device, ticks
// every 20 ms and keeps the user's language in the settings. GUI thread only.
#pragma once

#include "gui/appgui/src/GUIController.h"
#include "tsl/src/Operation/OperationManager.h"

#include <wx/bitmap.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class wxWindow;

namespace Devices {
class Device;
class DeviceManager;
}

namespace TSL {

class DeviceIcons;
class TSLDevice;
class TSLLogicalDevice;
class TSLPhysicalDevice;

class TSLController : public Application::GUIController {
public:
    /// The device list's order: digit runs compare as numbers (loop2 before loop10), the rest
    /// bytewise.
    static bool naturalLess(const std::string& left, const std::string& right);
    using DeviceManagerFactory = std::function<std::unique_ptr<Devices::DeviceManager>()>;

    /// The one diagnostics controller; set by the constructor, cleared by the destructor.
    static TSLController* instance;

    /// Runs the framework start-up with "TSL.OEM" (debugBasePath: one more folder for it and
    /// the translations, as the framework takes it) and then initialize. Without a factory the
    /// system's device manager is made.
    explicit TSLController(std::string debugBasePath = {}, DeviceManagerFactory createDeviceManager = {});
    ~TSLController() override;

    /// Search folders, the framework's initialisation, the device manager (not scanned yet),
    /// the device icons, the stored language, then the tick at 20 ms. An OEM error here (no
    /// icon group, an icon rule that is no expression) ends the program through fatalError.
    void initialize() override;
    /// The framework's handling, then the current language id stored as "Language".
    void handleTranslationChanged() override;
    /// The framework's tick, then one step of the queue's handshake while a run lasts.
    void tick() override;

    OperationManager& getOperationManager() { return FOperationManager; }
    /// From the queue's start until a poll has found its worker ended.
    bool isOperationThreadActive() const { return FOperationManager.isThreadActive(); }

    /// Rescans and brings both wrapper lists up to date: new devices are appended, kept ones
    /// re-pointed in place, vanished or no longer included ones deleted. Notifies nobody.
    /// Nothing while the queue runs, whose operations use the devices and wrappers.
    void updateDevices();
    /// Whether a device is shown: its class's show setting and its type's OEM include key.
    bool includeDevice(Devices::Device* device);

    /// Disks first, then volumes; null outside the range.
    int32_t getDeviceCount() const;
    TSLDevice* getDevice(int32_t index) const;
    int32_t getPhysicalDeviceCount() const { return int32_t(FPhysicalDevices.size()); }
    int32_t getLogicalDeviceCount() const { return int32_t(FLogicalDevices.size()); }
    TSLPhysicalDevice* getPhysicalDevice(int32_t index) const;
    TSLLogicalDevice* getLogicalDevice(int32_t index) const;
    /// The first wrapper whose identifier equals the text byte for byte; null when none.
    TSLPhysicalDevice* findPhysicalDevice(const std::string& identifier) const;
    TSLLogicalDevice* findLogicalDevice(const std::string& identifier) const;
    TSLDevice* findDevice(const std::string& identifier) const;

    wxBitmap getDeviceIcon(const TSLDevice* device);
    std::string getDeviceIconPath(const TSLDevice* device);

    bool getShowPhysicalDevices() const;
    bool getShowLogicalDevices() const;
    /// Store the setting and tell the listeners, only when the value changes.
    void setShowPhysicalDevices(bool show);
    void setShowLogicalDevices(bool show);

    /// A modal message in the program's message window; the flag of the button chosen (wxYES,
    /// wxNO, wxOK, wxCANCEL), wxID_CANCEL when the window manager closed it.
    virtual int showMessage(
        const std::string& text, const std::string& caption, long style, wxWindow* parent);

    /// Appends a folder to the search folders when it is not empty.
    void addSearchDirectory(const std::string& folder);
    void notifyDevicesChanged();

    Devices::DeviceManager* getDeviceManager() const { return FDeviceManager.get(); }
    DeviceIcons* getDeviceIcons() const { return FDeviceIcons.get(); }

    void dumpMembers(Log::ObjectDumper& dumper) const override;

private:
    void setShowSetting(const char* key, bool show, bool current);

    // First: made before and gone after everything its operations use.
    OperationManager FOperationManager;
    DeviceManagerFactory FCreateDeviceManager;
    std::unique_ptr<Devices::DeviceManager> FDeviceManager;
    std::unique_ptr<DeviceIcons> FDeviceIcons;
    std::vector<std::unique_ptr<TSLLogicalDevice>> FLogicalDevices;
    std::vector<std::unique_ptr<TSLPhysicalDevice>> FPhysicalDevices;
};

} // namespace TSL
