/*
 * Connects the program's controller to the wx event loop: initialize() starts a timer, and each
 * tick() handles termination signals, window placement, the splash, requests from other instances
 * and the registered handlers, in that order. A termination request ends the tick early, so
 * nothing after it runs while the program is closing. Styles and fonts are read from the OEM's
 * "UI/Styles" group on each request, with the forced face names laid over them. Window geometry,
 * sash positions and column widths go through the configuration under "Windows/<name>/". The
 * geometry functions share three static containers keyed by window pointer, whose entries are
 * removed when the window is destroyed.
 */
#include "gui/appgui/src/GUIController.h"

#include "application/src/Application/ControllerSingleInstance.h"
#include "application/src/Application/GUIControllerEventHandler.h"
#include "application/src/Configuration/ConfigNode.h"
#include "application/src/OEM/Group.h"
#include "application/src/OEM/OEMError.h"
#include "application/src/OEM/Value.h"
#include "application/src/Translation/TranslationManager.h"
#include "foundation/src/Log/DebugOutput.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/RootDispatcher.h"
#include "foundation/src/Utils/Time.h"
#include "foundation/src/Utils/UTFConversion.h"
#include "gui/appgui/src/TerminationSignals.h"
#include "gui/wxutils/linux/src/GTKLook.h"
#include "gui/wxutils/src/ControlStyle.h"
#include "gui/wxutils/src/OEMLook.h"
#include "gui/wxutils/src/WXLogHandler.h"

#include <wx/app.h>
#include <wx/display.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/statbmp.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <set>

using namespace Application;

// The controller constructed last. A destructor clears it only while it still points to its own
// object, so ending an older controller does not unset a newer one.
GUIController* GUIController::instance = nullptr;

namespace {

uint64_t nowMicroseconds()
{
    Utils::Time now;
    return now.setNow();
}

// Gives "Windows/Main/X" for "Main" and "X". Saving and restoring both build their keys here, so a
// change of the pattern would orphan the settings already stored.
std::string windowKey(const std::string& name, const char* entry) { return "Windows/" + name + "/" + entry; }

bool isNormal(const wxTopLevelWindow& window)
{
    return !window.IsMaximized() && !window.IsIconized() && !window.IsFullScreen();
}

// The rectangle each persisted top-level window had when it was last neither maximised,
// iconised nor full screen: the toolkit forgets it once the window is maximised, and that is
// the placement to keep. Tracking starts when a window's geometry is first saved or restored.
std::map<const wxWindow*, wxRect>& normalRects()
{
    static std::map<const wxWindow*, wxRect> rects;
    return rects;
}
// Where restored windows must stand once shown. Under a window manager GTK loses a position
// given before the window is mapped, and the manager places the window itself: the position
// is given again once the window is on the screen, until it has held for a while.
struct Placement {
    // The place asked for. It is fitted to the display again on each tick, because the size with
    // the window manager's frame is known only once the window is shown.
    wxPoint FPosition;
    int FSteady = 0; // ticks it has stood there since shown
    int FTicks = 0;  // ticks since shown
};
std::map<wxTopLevelWindow*, Placement>& pendingPlacements()
{
    static std::map<wxTopLevelWindow*, Placement> placements;
    return placements;
}
// Both limits count ticks, not time. At the initial 50 ms interval a window must stand still for
// half a second, and the attempts end after ten seconds at most; setTickInterval() changes both
// durations.
constexpr int PlacementSteadyTicks = 10;
constexpr int PlacementMostTicks = 200;

// The position at which the whole window lies in the work area of the display it is meant
// for (the first display when its place is on none), as far as it fits.
wxPoint onScreen(const wxRect& rect)
{
    // The centre of the rectangle decides the display, so a window that reaches over an edge
    // belongs to the side holding its middle.
    int index = wxDisplay::GetFromPoint(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2));
    if (index == wxNOT_FOUND)
        index = 0;
    // Without any display, index 0 is out of range too, and the position is returned as it came.
    if (index >= int(wxDisplay::GetCount()))
        return rect.GetPosition();
    const wxRect area = wxDisplay(unsigned(index)).GetClientArea();
    // With a work area from 0 to 1920, a window 300 wide at 1900 moves to 1620. One 2000 wide gets
    // the limit -80, which max() raises to 0, so a window that is too large keeps its left or top
    // edge visible.
    const auto fit = [](int at, int length, int start, int room) {
        return std::max(start, std::min(at, start + room - length));
    };
    return wxPoint(fit(rect.x, rect.width, area.x, area.width), fit(rect.y, rect.height, area.y, area.height));
}

// Kept apart from normalRects(), because a window that has been maximised from the start is
// tracked but has no rectangle yet.
std::set<const wxWindow*>& trackedWindows()
{
    static std::set<const wxWindow*> tracked;
    return tracked;
}

void trackNormalRect(wxTopLevelWindow* window)
{
    // Saving and restoring both come here, often for the same window. Only the first call binds
    // the handlers; otherwise they would pile up.
    if (!trackedWindows().insert(window).second)
        return;
    if (isNormal(*window))
        normalRects()[window] = window->GetRect();
    const auto remember = [window](wxEvent& event) {
        if (isNormal(*window))
            normalRects()[window] = window->GetRect();
        // Skipping lets the window's own size and move handling, such as the layout, go on.
        event.Skip();
    };
    window->Bind(wxEVT_SIZE, remember);
    window->Bind(wxEVT_MOVE, remember);
    window->Bind(wxEVT_DESTROY, [window](wxWindowDestroyEvent& event) {
        // Destroy events of child windows travel up to this handler as well, and those must not
        // end the tracking of the parent.
        if (event.GetEventObject() == window) {
            normalRects().erase(window);
            pendingPlacements().erase(window);
            // Without this, a new window allocated at the same address would count as tracked and
            // get no handlers.
            trackedWindows().erase(window);
        }
        event.Skip();
    });
}

} // namespace

GUIController::GUIController(ControllerSetup setup)
    : Controller(std::move(setup))
    , FEventReceiver(*this)
{
    // The timer is its own event target, so the handler that initialize() binds on FTimer receives
    // its events.
    FTimer.SetOwner(&FTimer);
    instance = this;
}

// The timer is stopped and both event sources are unbound first, since their handlers live in
// FEventReceiver, a member that goes away with this object.
GUIController::~GUIController()
{
    FTimer.Stop();
    FTimer.Unbind(wxEVT_TIMER, &GUIControllerWXEventHandler::onTimer, &FEventReceiver);
    FHotkeys = HotkeyMatcher();
    if (FIdleBound && wxTheApp)
        wxTheApp->Unbind(wxEVT_IDLE, &GUIControllerWXEventHandler::onIdle, &FEventReceiver);
    // The log target is deleted only while it is still the active one. If another has replaced it,
    // whoever did so was handed the pointer.
    if (FLogHandler && wxLog::GetActiveTarget() == FLogHandler)
        delete wxLog::SetActiveTarget(nullptr);
    if (instance == this)
        instance = nullptr;
}

// A failure during start ends in fatalError(), which does not return. The log target, the timer
// and the idle handler are therefore set up only after a successful start.
void GUIController::initialize()
{
    try {
        initSingleInstance();
        FInitialized = true;
        logSystemInfo();
    } catch (const std::exception& e) {
        fatalError(std::string("Could not start: ") + e.what());
    }
    // The toolkit hands the previous target back to be deleted.
    FLogHandler = new WXUtils::WXLogHandler;
    delete wxLog::SetActiveTarget(FLogHandler);
    FModalWindows.Register();
    FTimer.Bind(wxEVT_TIMER, &GUIControllerWXEventHandler::onTimer, &FEventReceiver);
    FTimer.Start(50, wxTIMER_CONTINUOUS);
    if (wxTheApp) {
        wxTheApp->Bind(wxEVT_IDLE, &GUIControllerWXEventHandler::onIdle, &FEventReceiver);
        FIdleBound = true;
    }
}

// Looks for "FatalError." plus the id and falls back to the message as given; the caption falls
// back to fixed English. The manager may be null, as an error can occur before there are any
// translations.
void GUIController::fatalErrorTexts(const std::string& message, const std::string& id,
                                    const Translation::VariableSet& variables, std::u16string& text,
                                    std::u16string& caption)
{
    Translation::TranslationManager* manager = getTranslationManager();
    if (manager && !id.empty() && manager->hasString("FatalError." + id))
        text = Utils::toUTF16(manager->getString("FatalError." + id, variables));
    else
        text = Utils::toUTF16(message);
    if (manager && manager->hasString("FatalError.Caption"))
        caption = Utils::toUTF16(manager->getString("FatalError.Caption", variables));
    else
        caption = u"Fatal Error";
}

namespace {

// Set just before the box opens and not cleared again, because the process ends when the box
// closes.
std::atomic<bool> EndingWithError { false };

} // namespace

bool GUIController::endingWithError() { return EndingWithError; }

// Does not return. The message is logged, flushed and written to the debug output before the box
// opens, so it is recorded even if the box is never answered.
void GUIController::fatalError(const std::string& message, const std::string& id,
                               const Translation::VariableSet& variables)
{
    LOG_ERROR(this) << message;
    if (auto root = Log::rootDispatcher())
        root->flush();
    Log::writeDebugOutput(message + "\n");
    std::u16string text, caption;
    fatalErrorTexts(message, id, variables, text, caption);
    FTimer.Stop(); // no ticks while the box is open
    EndingWithError = true;
    // Nor the windows' idle work or the work queued for later: a window's first idle pass can
    // open a message of its own within the box's loop, which the box cannot end before it.
    wxIdleEvent::SetMode(wxIDLE_PROCESS_SPECIFIED);
    if (wxTheApp)
        wxTheApp->SuspendProcessingOfPendingEvents();
    wxMessageBox(wxString::FromUTF8(Utils::toUTF8(text)), wxString::FromUTF8(Utils::toUTF8(caption)),
                 wxOK | wxCENTRE, nullptr);
    // Leaves without running destructors or exit handlers, so nothing of the half-working program
    // runs again. This is also why the log had to be flushed by hand.
    std::_Exit(1);
}

void GUIController::centerWindow(wxWindow*) { }

namespace {

// This build's platform name in the forced face-name keys.
constexpr const char* ForcedFontKey = "ForcedFontNameLinux";

} // namespace

// Throws an OEMError without an OEM, the same type callers get for a missing style, so one handler
// covers both cases.
const OEM::Group& GUIController::getStyleGroup() const
{
    if (!hasOEM())
        throw OEM::OEMError("Group 'UI' not found");
    return getOEM().group("UI/Styles");
}

// Lists the candidates by precedence: the translation for this platform, the general translation,
// then the OEM's value. With "DejaVu Sans Mono" as the general translation and "DejaVu Serif" in
// the OEM, the list holds them in that order, and the first face the system knows is taken.
std::vector<std::string> GUIController::forcedFontNames()
{
    std::vector<std::string> names;
    if (Translation::TranslationManager* manager = getTranslationManager()) {
        const Translation::VariableSet none;
        for (const char* id : { ForcedFontKey, "ForcedFontName" })
            if (manager->hasString(id))
                names.push_back(manager->getString(id, none));
    }
    // The style group is needed even when a translation has already given a name, so an OEM
    // without it makes this throw.
    const OEM::Group& styles = getStyleGroup();
    if (styles.hasValue(ForcedFontKey))
        names.push_back(styles.value(ForcedFontKey).content().asString());
    return names;
}

void GUIController::applyForcedFontName(wxFont& font) { WXUtils::applyForcedFontName(font, forcedFontNames()); }

void GUIController::applyControlStyle(wxWindow* window, const std::string& style)
{
    // Looked up before the window is touched, so an unknown style throws and leaves the window
    // unchanged.
    const OEM::Group& group = getStyleGroup().group(style);
    WXUtils::applyControlStyle(*window, group, forcedFontNames());
}

wxColour GUIController::getBackgroundColor(const std::string& style)
{
    return WXUtils::colourFromOEM(getStyleGroup().group(style).value("BackgroundColor"));
}

wxColour GUIController::getTextColor(const std::string& style)
{
    return WXUtils::colourFromOEM(getStyleGroup().group(style).value("TextColor"));
}

wxColour GUIController::getBorderColor(const std::string& style)
{
    return WXUtils::colourFromOEM(getStyleGroup().group(style).value("BorderColor"));
}

// The face named in the style's own "Font" group stays only if none of the forced faces is known
// to the system.
wxFont GUIController::getFont(const std::string& style)
{
    wxFont font = WXUtils::fontFromOEM(getStyleGroup().group(style).group("Font"));
    applyForcedFontName(font);
    return font;
}

void GUIController::tick()
{
    if (endOnTerminationSignal())
        return;
    placeShownWindows();
    // FSplashShown is set only once a splash is really built, so while the OEM or allowSplash()
    // says no, each tick asks again.
    if (!FSplashShown)
        showSplash();
    if (FSingleInstance && FSingleInstance->isFirstInstance())
        FSingleInstance->poll();
    if (FSplashWindow && FSplashAutoClose && nowMicroseconds() >= FSplashCloseTime)
        closeSplash();
    // A handler registered during this round gets its first call on the next tick.
    notifyEventHandlers<GUIControllerEventHandler>([](GUIControllerEventHandler& handler) { handler.controllerTick(); });
}

// Returns true while the program is ending, which makes tick() stop there. Each tick ends at most
// the innermost modal window: with two open, two ticks go to them and a later one closes the main
// window.
bool GUIController::endOnTerminationSignal()
{
    if (!TerminationSignals::requested())
        return false;
    FModalWindows.refuse();
    // A message that GTK runs over its file chooser has a loop of its own, which the modal
    // windows' list does not know and which holds every loop below it.
    (void)WXUtils::Linux::closeToolkitMessages();
    // The main window closes from its own loop, once every modal window's caller has gone on:
    // closing it earlier would destroy windows whose callers still hold them.
    if (FModalWindows.endInnermost() || FTerminating)
        return true;
    // Set before closing, so that ticks arriving while the window closes do not start it a second
    // time.
    FTerminating = true;
    LOG_WARNING(this) << "Ending on a termination signal";
    closeOnTermination();
    return true;
}

void GUIController::handleSignalFromSecondaryInstance()
{
    // The main window goes first and the modal one last, so the dialog waiting for an answer ends
    // up in front with the focus.
    std::vector<wxTopLevelWindow*> windows;
    if (wxTopLevelWindow* frame = mainTopWindow())
        windows.push_back(frame);
    if (wxDialog* modal = FModalWindows.innermost())
        windows.push_back(modal);
    for (wxTopLevelWindow* window : windows) {
        if (window->IsIconized())
            window->Iconize(false);
        // Asks the window manager to activate it, or without one raises it and gives it the focus.
        if (!WXUtils::Linux::presentWindow(*window))
            window->Raise();
    }
    Controller::handleSignalFromSecondaryInstance();
}

// Null without an application object, and also when its top window is not a wxTopLevelWindow.
wxTopLevelWindow* GUIController::mainTopWindow()
{
    return wxTheApp ? dynamic_cast<wxTopLevelWindow*>(wxTheApp->GetTopWindow()) : nullptr;
}

void GUIController::closeOnTermination()
{
    if (!wxTheApp)
        return;
    // The forced close cannot be vetoed by a close handler. Without a window there is nothing
    // whose closing would end the loop, so the loop is left directly.
    if (wxWindow* top = wxTheApp->GetTopWindow())
        top->Close(true);
    else
        wxTheApp->ExitMainLoop();
}

void GUIController::showSplash()
{
    if (!hasOEM() || FSplashShown || !getOEM().hasValue("UI/Config/Splash/Enabled"))
        return;
    const OEM::Variant& enabled = getOEM().value("UI/Config/Splash/Enabled").content();
    // The type is checked before asBool(), so an entry of another type counts as not enabled.
    if (enabled.type() != OEM::vtBool || !enabled.asBool() || !allowSplash())
        return;
    FSplashShown = true;
    FSplashWindow = new wxFrame(nullptr, 12345, wxString(), wxDefaultPosition, wxDefaultSize,
                                wxBORDER_NONE | wxSTAY_ON_TOP, "frame");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    FSplashWindow->SetSizer(sizer);
    auto* picture = new wxStaticBitmap(FSplashWindow, 5105, wxNullBitmap, wxDefaultPosition, wxDefaultSize, 0,
                                       "staticBitmap");
    sizer->Add(picture, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    // The bitmap must be set before Fit(), which sizes the frame to it: a picture 400 wide gives a
    // frame of 410 with the border of 5 on both sides. Centring in turn needs the final size.
    picture->SetBitmap(WXUtils::bitmapFromOEM(getOEM().value("UI/Graphics/Splash")));
    FSplashWindow->Fit();
    FSplashWindow->Centre(wxBOTH);
    centerWindow(FSplashWindow);
    FSplashWindow->Show();
    const OEM::Variant& autoClose = getOEM().value("UI/Config/Splash/AutoClose").content();
    FSplashAutoClose = autoClose.type() == OEM::vtBool && autoClose.asBool();
    if (FSplashAutoClose) {
        const OEM::Variant& seconds = getOEM().value("UI/Config/Splash/DisplayTime").content();
        // A value that is not an int32 counts as -1 second, which puts the close time in the past,
        // so the splash closes on the next tick.
        const int64_t displayTime = seconds.type() == OEM::vtInt32 ? seconds.asInt() : -1;
        // Calculated in milliseconds and turned back into microseconds: shown at 7654321 with a
        // time of 2, the sum is 7654 + 2000 = 9654, so the splash closes from 9654000 on.
        FSplashCloseTime = uint64_t(int64_t(nowMicroseconds() / 1000) + 1000 * displayTime) * 1000;
    }
}

// May be called at any time, also without a splash. FSplashShown stays set, so tick() does not
// open it again.
void GUIController::closeSplash()
{
    if (!FSplashWindow)
        return;
    FSplashWindow->Hide();
    delete FSplashWindow;
    FSplashWindow = nullptr;
}

// Returns -1 to let wx process the event as usual and 1 when it was used up as a hotkey, the
// values wxApp::FilterEvent() expects.
int GUIController::filterHotkeys(wxEvent& event)
{
    auto* controller = dynamic_cast<GUIController*>(programController);
    if (!controller || event.GetEventType() != wxEVT_KEY_DOWN || controller->FHotkeys.empty())
        return -1;
    const auto& key = static_cast<const wxKeyEvent&>(event);
    // One press can complete several hotkeys, and each of their commands is handled. The cast
    // above relies on the check of the event type.
    const std::vector<std::string> commands = controller->FHotkeys.keyDown(uint32_t(key.GetModifiers()), key.GetKeyCode());
    if (commands.empty())
        return -1;
    for (const std::string& command : commands)
        controller->handleCommand(command);
    return 1;
}

void GUIController::setTickInterval(int milliseconds)
{
    FTimer.Stop();
    FTimer.Start(milliseconds, wxTIMER_CONTINUOUS);
}

// A top-level window is saved with its last normal rectangle, other windows with their current
// one. A frame of 340x230 at 110,120 that is then maximised still stores 110, 120, 340 and 230.
void GUIController::saveWindowGeometry(wxWindow* window, const std::string& name)
{
    if (!programController || !programController->getConfiguration() || !window)
        return;
    wxRect rect = window->GetRect();
    if (auto* top = dynamic_cast<wxTopLevelWindow*>(window)) {
        trackNormalRect(top);
        if (isNormal(*top))
            normalRects()[top] = rect;
        const auto normal = normalRects().find(top);
        // Never seen other than maximised: the stored placement stays.
        if (normal == normalRects().end())
            return;
        rect = normal->second;
    }
    Configuration::ConfigNode& settings = *programController->getConfiguration();
    settings.node(windowKey(name, "X")).setInt(rect.x);
    settings.node(windowKey(name, "Y")).setInt(rect.y);
    settings.node(windowKey(name, "W")).setInt(rect.width);
    settings.node(windowKey(name, "H")).setInt(rect.height);
}

void GUIController::restoreWindowGeometry(wxWindow* window, const std::string& name)
{
    if (!programController || !window)
        return;
    const Controller& c = *programController;
    // All four entries must exist, otherwise the window is left alone. The zeros passed as
    // defaults below therefore do not come into use.
    for (const char* entry : { "X", "Y", "W", "H" })
        if (!c.hasDefaultConfigInt(windowKey(name, entry)))
            return;
    const int x = c.getDefaultConfigInt(windowKey(name, "X"), 0);
    const int y = c.getDefaultConfigInt(windowKey(name, "Y"), 0);
    const int w = c.getDefaultConfigInt(windowKey(name, "W"), 0);
    const int h = c.getDefaultConfigInt(windowKey(name, "H"), 0);
    const bool resizable = window->HasFlag(wxRESIZE_BORDER);
    auto* top = dynamic_cast<wxTopLevelWindow*>(window);
    // A top-level window comes back on the screen, also when the screen became smaller or the
    // display it stood on is gone.
    const wxPoint position
        = top ? onScreen(wxRect(wxPoint(x, y), resizable ? wxSize(w, h) : window->GetSize())) : wxPoint(x, y);
    // With wxSIZE_USE_EXISTING, -1 keeps the current size, so a window without a resize border
    // moves but is not resized.
    window->SetSize(position.x, position.y, -1, -1, wxSIZE_USE_EXISTING);
    if (resizable)
        window->SetSize(w, h);
    if (top) {
        trackNormalRect(top);
        Placement& placement = pendingPlacements()[top];
        // A second restore of the same window starts counting afresh and does not inherit the
        // ticks of the first.
        placement = Placement();
        placement.FPosition = position;
    }
}

void GUIController::placeShownWindows()
{
    auto& pending = pendingPlacements();
    for (auto it = pending.begin(); it != pending.end();) {
        wxTopLevelWindow* window = it->first;
        Placement& placement = it->second;
        // Windows not yet on the screen wait without using up any of their ticks.
        if (!window->IsShownOnScreen()) {
            ++it;
            continue;
        }
        // Shown, the window's size includes the frame the window manager drew around it.
        const wxPoint wanted = onScreen(wxRect(placement.FPosition, window->GetSize()));
        if (window->GetPosition() == wanted) {
            ++placement.FSteady;
        } else {
            placement.FSteady = 0;
            window->Move(wanted);
        }
        // One tick away from the wanted place resets the steady count, while FTicks keeps growing,
        // so a window manager that insists on another position ends the attempts at 200. After
        // that the window is no longer moved from here.
        if (placement.FSteady >= PlacementSteadyTicks || ++placement.FTicks >= PlacementMostTicks)
            it = pending.erase(it);
        else
            ++it;
    }
}

void GUIController::saveSashPosition(wxSplitterWindow* splitter, const std::string& name)
{
    getConfiguration()->node(windowKey(name, "SashPosition")).setInt(splitter->GetSashPosition());
}

void GUIController::restoreSashPosition(wxSplitterWindow* splitter, const std::string& name)
{
    // The current position is the default, so a splitter that was never saved keeps its sash.
    splitter->SetSashPosition(getDefaultConfigInt(windowKey(name, "SashPosition"), splitter->GetSashPosition()), true);
}

void GUIController::saveColumnWidths(wxListCtrl* list, const std::string& name)
{
    for (int i = 0; i < list->GetColumnCount(); ++i) {
        char entry[32];
        // Columns are numbered by index with at least two digits, "Column00", "Column01" and so
        // on. A column inserted in the middle would take over the width stored for its neighbour.
        std::snprintf(entry, sizeof entry, "Column%02i", i);
        getConfiguration()->node(windowKey(name, entry)).setInt(list->GetColumnWidth(i));
    }
}

// Goes by the columns the list has now: one without a stored entry keeps its width, and stored
// entries beyond the last column are ignored.
void GUIController::restoreColumnWidths(wxListCtrl* list, const std::string& name)
{
    for (int i = 0; i < list->GetColumnCount(); ++i) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "Column%02i", i);
        list->SetColumnWidth(i, getDefaultConfigInt(windowKey(name, entry), list->GetColumnWidth(i)));
    }
}
