/*
 * Runs the program's start-up and keeps the wrappers through which the rest of the program sees
 * disks and volumes. updateDevices() rescans the device manager, and updateList() then brings both
 * wrapper lists in line with it, filtered by includeDevice() and sorted by naturalLess(). The
 * lists own the wrappers, while the wrappers point to devices of FDeviceManager, so the manager
 * has to outlive them. Operations find their device by identifier through findDevice(), and tick()
 * polls the running operation, during which the lists are not touched.
 */
#include "tsl/src/TSLController.h"

#include "application/src/Configuration/ConfigNode.h"
#include "application/src/OEM/Group.h"
#include "application/src/OEM/Value.h"
#include "application/src/Translation/TranslationManager.h"
#include "devices/src/DeviceManager.h"
#include "devices/src/LogicalDevice.h"
#include "devices/src/PhysicalDevice.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/UTFConversion.h"
#include "gui/wxutils/src/FocusReturn.h"
#include "tsl/src/DeviceIcons.h"
#include "tsl/src/TSLControllerEventHandler.h"
#include "tsl/src/TSLDeviceSource.h"
#include "tsl/src/TSLLogicalDevice.h"
#include "tsl/src/TSLMain.h"
#include "tsl/src/TSLMessageWindow.h"
#include "tsl/src/TSLPhysicalDevice.h"

#include <wx/intl.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include <algorithm>
#include <exception>

using namespace TSL;

// Set by the constructor before the start-up and cleared by the destructor. TSLApp deletes the
// controller through it.
TSLController* TSLController::instance = nullptr;

namespace {

// The interval of tick(), so a running operation is polled at most about 50 times a second.
constexpr int TickMilliseconds = 20;

// "pdtFixedDisk" -> "FixedDisk": the type's name without its three-letter prefix.
std::string typeKeyPart(const std::string& name) { return name.size() > 3 ? name.substr(3) : std::string(); }

// Returns the first match as a pointer the list still owns; it dangles once updateList() drops
// that wrapper. The front() in the return type is not evaluated, so an empty list is fine and
// gives null.
template <class List>
auto findIn(const List& list, const std::string& identifier) -> decltype(list.front().get())
{
    for (const auto& wrapper : list)
        if (wrapper->getIdentifier() == identifier)
            return wrapper.get();
    return nullptr;
}

} // namespace

// Walks both texts together, comparing runs of digits by value and other characters by byte.
// "loop2" comes before "loop10" because 2 is less than 10, although '2' is greater than '1' as a
// character.
bool TSLController::naturalLess(const std::string& left, const std::string& right)
{
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    size_t i = 0, j = 0;
    while (i < left.size() && j < right.size()) {
        if (digit(left[i]) && digit(right[j])) {
            // Leading zeros are skipped so that the length of what is left tells the size of the
            // number; for the value zero nothing is left.
            size_t a = i, b = j;
            while (a < left.size() && left[a] == '0')
                ++a;
            while (b < right.size() && right[b] == '0')
                ++b;
            size_t endA = a, endB = b;
            while (endA < left.size() && digit(left[endA]))
                ++endA;
            while (endB < right.size() && digit(right[endB]))
                ++endB;
            // Without leading zeros the longer run is the greater number. No run is converted to
            // an integer, so a very long one cannot overflow.
            if (endA - a != endB - b)
                return endA - a < endB - b;
            // Runs of the same length order as text just as they do as numbers: "12" before "15".
            if (const int order = left.compare(a, endA - a, right, b, endB - b); order != 0)
                return order < 0;
            // Equal numbers are passed over as a whole, even when their widths differ: "a01" and
            // "a1" end up equal, neither less than the other.
            i = endA;
            j = endB;
            continue;
        }
        // Compared as unsigned, so that bytes of 0x80 and above sort after ASCII whether or not
        // char is signed.
        if (left[i] != right[j])
            return static_cast<unsigned char>(left[i]) < static_cast<unsigned char>(right[j]);
        ++i;
        ++j;
    }
    // At least one text is used up here. The one with less left comes first, as "disk" before
    // "disk1"; equal rests give false, as a sort's ordering requires.
    return left.size() - i < right.size() - j;
}

namespace {

// Brings one wrapper list up to date with the manager's devices of its class.
template <class Wrapper, class Device, class Count, class At, class Find>
void updateList(
    TSLController& controller, std::vector<std::unique_ptr<Wrapper>>& list, Count count, At at, Find find)
{
    // Known devices are refreshed and new ones added first; the second loop then drops what is
    // gone or no longer included. A device without an identifier is looked up under the empty
    // text.
    for (uint32_t i = 0; i < count(); ++i) {
        Device* device = at(i);
        if (!device || !controller.includeDevice(device))
            continue;
        // A known wrapper is kept and only pointed at the manager's current device, so pointers to
        // the wrapper stay valid across a rescan.
        if (Wrapper* wrapper = findIn(list, device->getIdentifier() ? device->getIdentifier() : ""))
            wrapper->setDevice(device);
        else
            list.push_back(std::make_unique<Wrapper>(device));
    }
    // The device is looked up again by identifier, not taken from the wrapper, whose pointer may
    // be out of date after the rescan. includeDevice() is asked again because a show setting may
    // have changed: switching off physical devices empties their list here. The index moves on
    // only when an entry stays, since erase() shifts the next one into its place.
    for (size_t i = 0; i < list.size();) {
        Device* device = find(list[i]->getIdentifier().c_str());
        if (device && controller.includeDevice(device))
            ++i;
        else
            list.erase(list.begin() + std::ptrdiff_t(i));
    }
    // loop1, loop2, loop10: numbers in the paths count as numbers.
    std::stable_sort(list.begin(), list.end(), [](const auto& left, const auto& right) {
        return TSLController::naturalLess(left->getUniquePath(), right->getUniquePath());
    });
}

} // namespace

TSLController::TSLController(std::string debugBasePath, DeviceManagerFactory createDeviceManager)
    : GUIController(Application::ControllerSetup { "TSL.OEM", std::move(debugBasePath) })
    , FCreateDeviceManager(std::move(createDeviceManager))
{
    // Operations get at a wrapper by identifier at the moment they need it, so a device that has
    // gone gives null, not a stale pointer.
    FOperationManager.setDeviceLookup(
        [this](const std::string& identifier) { return findDevice(identifier); });
    // Set before initialize(), so that code called during the start-up can already reach the
    // controller.
    instance = this;
    Application::programController = this;
    // The shared device rows draw this program's wrappers, not the recovery program's devices.
    GridCellRendererDevice::setSource(&TSLDeviceSource::instance());
    // Called from the constructor, so this class's own version runs even when a derived controller
    // is being built.
    initialize();
}

TSLController::~TSLController()
{
    // A run still going would use the wrappers and devices deleted below.
    FOperationManager.cancel();
    // The order matters: the wrappers go before the device manager, whose devices they point to.
    FDeviceIcons.reset();
    FPhysicalDevices.clear();
    FLogicalDevices.clear();
    FDeviceManager.reset();
    // Registrations are undone only where they are still this controller's; one that has been
    // replaced since is left alone.
    if (GridCellRendererDevice::source() == &TSLDeviceSource::instance())
        GridCellRendererDevice::setSource(nullptr);
    if (instance == this)
        instance = nullptr;
    if (Application::programController == this)
        Application::programController = nullptr;
}

void TSLController::initialize()
{
    // Added before the base class's start-up, so the folders are already listed while it runs.
    // They are appended in this order, and an empty path is skipped.
    addSearchDirectory(applicationResourcePath());
    addSearchDirectory(applicationExecutablePath());
    addSearchDirectory(applicationRootPath());

    GUIController::initialize();

    // A factory given to the constructor replaces the system's device manager; without one the
    // standard manager is created.
    FDeviceManager = FCreateDeviceManager ? FCreateDeviceManager() : Devices::DeviceManager::create();

    try {
        // Filled in a local object and handed over only when that succeeded, so FDeviceIcons is
        // either complete or null, and the icon getters check for null.
        auto icons = std::make_unique<DeviceIcons>();
        // Without its icon group or with a rule that is no expression the product file is
        // broken; the program ends with the framework's message instead of a crash later.
        icons->initFromOEM(getOEM().group("UI/Config/DeviceList/Icons"));
        FDeviceIcons = std::move(icons);
    } catch (const std::exception& e) {
        fatalError(std::string("Could not start: ") + e.what());
    }

    if (Translation::TranslationManager* manager = getTranslationManager()) {
        const Configuration::ConfigValue* stored
            = getConfiguration() ? getConfiguration()->findNode("Language") : nullptr;
        if (stored) {
            // Read before the attempt, because this is the language to go back to. If it is empty
            // there is nothing to restore and no warning is logged.
            const std::string previous = manager->currentLanguage();
            // A stored language that is no longer installed would leave every text empty for
            // good (the empty id is stored back); the language chosen at start stays then.
            if (!manager->setLanguage(stored->getString()) && !previous.empty()) {
                LOG_WARNING(this) << "Language " << stored->getString() << " not found, keeping " << previous;
                (void)manager->setLanguage(previous);
            }
        }
    }

    // Set last, when the device manager and the icons are in place.
    setTickInterval(TickMilliseconds);
}

void TSLController::handleTranslationChanged()
{
    GUIController::handleTranslationChanged();
    // This is the node initialize() reads at start, so the name has to be the same in both places.
    if (getConfiguration() && getTranslationManager())
        getConfiguration()->node("Language").setString(getTranslationManager()->currentLanguage());
}

// Decides whether a device is listed: its class must be switched on in the configuration and its
// type allowed by the OEM. A fixed disk, "pdtFixedDisk", is looked up as
// "Settings/Devices/IncludePhysicalFixedDisk". What cannot be decided is left out.
bool TSLController::includeDevice(Devices::Device* device)
{
    if (!device)
        return false;
    std::string key = "Include";
    switch (device->getDeviceClass()) {
    case Devices::dcPhysical: {
        const auto* disk = dynamic_cast<const Devices::PhysicalDevice*>(device);
        if (!getShowPhysicalDevices() || !disk)
            return false;
        key += "Physical" + typeKeyPart(Devices::toText(disk->getDeviceType()));
        break;
    }
    case Devices::dcLogical: {
        const auto* volume = dynamic_cast<const Devices::LogicalDevice*>(device);
        if (!getShowLogicalDevices() || !volume)
            return false;
        key += "Logical" + typeKeyPart(Devices::toText(volume->getDeviceType()));
        break;
    }
    default:
        return false;
    }
    const std::string path = "Settings/Devices/" + key;
    // A type the product file does not mention is logged and hidden, so a new device type needs
    // its own value there before it appears.
    if (!getOEM().hasValue(path)) {
        LOG_ERROR(this) << "Missing OEM Value " << path;
        return false;
    }
    const OEM::Variant& value = getOEM().value(path).content();
    // A value of another type than bool hides the device without a log entry.
    return value.type() == OEM::vtBool && value.asBool();
}

void TSLController::updateDevices()
{
    // A running operation may be using the wrappers and their devices. The request is dropped, not
    // postponed, so the lists stay as they were until a later call.
    if (isOperationThreadActive())
        return;
    Devices::DeviceManager& manager = *FDeviceManager;
    (void)manager.rescanDevices();
    // Comes after the rescan, whose result is ignored: the lists follow whatever the manager holds
    // then.
    updateList<TSLPhysicalDevice, Devices::PhysicalDevice>(
        *this, FPhysicalDevices, [&] { return manager.getPhysicalDeviceCount(); },
        [&](uint32_t i) { return manager.getPhysicalDevice(i); },
        [&](const char* identifier) { return manager.findPhysicalDevice(identifier); });
    updateList<TSLLogicalDevice, Devices::LogicalDevice>(
        *this, FLogicalDevices, [&] { return manager.getLogicalDeviceCount(); },
        [&](uint32_t i) { return manager.getLogicalDevice(i); },
        [&](const char* identifier) { return manager.findLogicalDevice(identifier); });
}

void TSLController::tick()
{
    GUIController::tick();
    // Polling happens here, on the tick, and only while the operation thread is active.
    if (FOperationManager.isThreadActive())
        FOperationManager.poll();
}

int32_t TSLController::getDeviceCount() const { return getPhysicalDeviceCount() + getLogicalDeviceCount(); }

// One index covers both lists, physical devices first: with 3 disks, index 4 is the logical device
// at 1. Indexes shift when a disk comes or goes, so the identifier is the lasting way to name a
// device.
TSLDevice* TSLController::getDevice(int32_t index) const
{
    if (index < 0 || index >= getDeviceCount())
        return nullptr;
    if (index < getPhysicalDeviceCount())
        return FPhysicalDevices[size_t(index)].get();
    return FLogicalDevices[size_t(index - getPhysicalDeviceCount())].get();
}

TSLPhysicalDevice* TSLController::getPhysicalDevice(int32_t index) const
{
    return index >= 0 && index < getPhysicalDeviceCount() ? FPhysicalDevices[size_t(index)].get() : nullptr;
}

TSLLogicalDevice* TSLController::getLogicalDevice(int32_t index) const
{
    return index >= 0 && index < getLogicalDeviceCount() ? FLogicalDevices[size_t(index)].get() : nullptr;
}

TSLPhysicalDevice* TSLController::findPhysicalDevice(const std::string& identifier) const
{
    return findIn(FPhysicalDevices, identifier);
}

TSLLogicalDevice* TSLController::findLogicalDevice(const std::string& identifier) const
{
    return findIn(FLogicalDevices, identifier);
}

// Disks are searched first, so a disk wins if a volume has the same identifier. Null when neither
// list has it.
TSLDevice* TSLController::findDevice(const std::string& identifier) const
{
    if (TSLDevice* disk = findPhysicalDevice(identifier))
        return disk;
    return findLogicalDevice(identifier);
}

wxBitmap TSLController::getDeviceIcon(const TSLDevice* device)
{
    return FDeviceIcons ? FDeviceIcons->getIcon(device) : wxBitmap();
}

std::string TSLController::getDeviceIconPath(const TSLDevice* device)
{
    return FDeviceIcons ? FDeviceIcons->getIconPath(device) : std::string();
}

bool TSLController::getShowPhysicalDevices() const
{
    // A setting that was never stored counts as 1, so the devices are shown by default.
    return getDefaultConfigInt("ShowPhysicalDevices", 1) != 0;
}

bool TSLController::getShowLogicalDevices() const
{
    return getDefaultConfigInt("ShowLogicalDevices", 1) != 0;
}

// An unchanged value is neither written nor announced. The wrapper lists are not rebuilt here; the
// new setting takes effect in them at the next updateDevices().
void TSLController::setShowSetting(const char* key, bool show, bool current)
{
    if (show == current)
        return;
    getConfiguration()->node(key).setInt(show ? 1 : 0);
    notifyDevicesChanged();
}

void TSLController::setShowPhysicalDevices(bool show)
{
    setShowSetting("ShowPhysicalDevices", show, getShowPhysicalDevices());
}

void TSLController::setShowLogicalDevices(bool show)
{
    setShowSetting("ShowLogicalDevices", show, getShowLogicalDevices());
}

int TSLController::showMessage(
    const std::string& text, const std::string& caption, long style, wxWindow* parent)
{
    // Taken before the message window exists, since that window takes the focus. The weak
    // reference turns null if the focused window is destroyed while the message is open.
    const wxWeakRef<wxWindow> focused = wxWindow::FindFocus();
    auto* window = new TSLMessageWindow(parent, _("MessageWindow"), wxDefaultPosition, wxSize(400, 300));
    // No is the answer a key pressed without reading gives, where it is the default.
    if ((style & wxNO) && (style & wxNO_DEFAULT))
        window->focusAnswer(wxNO);
    const int answer = window->run(wxString::FromUTF8(text), wxString::FromUTF8(caption), style);
    window->Destroy();
    // The main window has its own way of returning the focus and is therefore tried first; another
    // parent is handled through its top-level window. Without a parent the focus is left alone.
    if (auto* main = dynamic_cast<TSLMain*>(parent))
        main->giveFocusBack(focused);
    else if (auto* over = dynamic_cast<wxTopLevelWindow*>(parent ? wxGetTopLevelParent(parent) : nullptr))
        WXUtils::giveFocusBackInPlace(*over, focused, nullptr);
    return answer;
}

void TSLController::addSearchDirectory(const std::string& folder)
{
    if (!folder.empty())
        searchPaths().push_back(Utils::toUTF16(folder));
}

// Only tells the registered handlers; it neither rescans nor changes the lists.
void TSLController::notifyDevicesChanged()
{
    notifyEventHandlers<TSLControllerEventHandler>(
        [](TSLControllerEventHandler& handler) { handler.onDevicesChanged(); });
}

void TSLController::dumpMembers(Log::ObjectDumper&) const { }
