// Application::GUIController: the controller base of the window programs. On top of the
// application controller it routes the toolkit's log into the program log, ticks every 50 ms
// (splash, the signal of a later instance, the listeners' controllerTick), runs idle work,
// shows fatal errors in a message box and keeps window geometry in the settings.
#pragma once

#include "application/src/Application/Controller.h"
#include "application/src/Application/HotkeyMatcher.h"
#include "gui/appgui/src/GUIControllerWXEventHandler.h"
#include "gui/appgui/src/ModalWindows.h"

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/log.h>
#include <wx/timer.h>

#include <cstdint>
#include <string>
#include <vector>

namespace OEM {
class Group;
} // namespace OEM

class wxEvent;
class wxFrame;
class wxListCtrl;
class wxSplitterWindow;
class wxTopLevelWindow;
class wxWindow;

namespace Application {

class GUIController : public Controller {
public:
    static GUIController* instance;

    explicit GUIController(ControllerSetup setup);
    ~GUIController() override;

    void initialize() override;
    [[noreturn]] void fatalError(const std::string& message, const std::string& id,
                                 const Translation::VariableSet& variables) override;
    using Controller::fatalError;
    /// True once a fatal error's message is open: its loop still runs the program's handlers,
    /// which then do no idle or timed work, and an error they meet opens no second message.
    static bool endingWithError();

    /// The text and caption of the fatal-error box: the translation of "FatalError." + id when
    /// the id is given and translated, else the message; the translated "FatalError.Caption",
    /// else "Fatal Error".
    void fatalErrorTexts(const std::string& message, const std::string& id,
                         const Translation::VariableSet& variables, std::u16string& text, std::u16string& caption);

    virtual void centerWindow(wxWindow* window);

    // Control styles: the named child groups of the OEM's "UI/Styles". A missing style group,
    // or a missing entry the call needs, throws OEM::OEMError.
    virtual const OEM::Group& getStyleGroup() const;
    virtual void applyControlStyle(wxWindow* window, const std::string& style);
    virtual wxColour getBackgroundColor(const std::string& style);
    virtual wxColour getTextColor(const std::string& style);
    virtual wxColour getBorderColor(const std::string& style);
    /// The style's "Font" group as a font, with the forced face name applied.
    virtual wxFont getFont(const std::string& style);
    virtual bool allowSplash() { return true; }
    virtual void tick();
    virtual void processIdle() { }

    /// After SIGTERM, SIGHUP or SIGINT: ends the open modal windows from the innermost out, one
    /// a tick, lets no new one open, and once no modal loop is left closes the program through
    /// closeOnTermination, once. False while no such signal came; the tick then goes on as usual.
    bool endOnTerminationSignal();
    /// A later start of the program: its window comes up, restored, raised and active, with
    /// the modal window open in it on top; then the listeners hear of it.
    void handleSignalFromSecondaryInstance() override;

    /// The first forced face name the system knows replaces the font's face: the translations
    /// of "ForcedFontNameLinux" and "ForcedFontName", then the text "ForcedFontNameLinux" of
    /// "UI/Styles".
    void applyForcedFontName(wxFont& font);
    /// Those candidates in that order, the ones not defined left out.
    std::vector<std::string> forcedFontNames();

    void showSplash();
    void closeSplash();
    wxFrame* splashWindow() const { return FSplashWindow; }
    bool splashShown() const { return FSplashShown; }

    void setTickInterval(int milliseconds);
    int tickInterval() const { return FTimer.GetInterval(); }
    bool isTicking() const { return FTimer.IsRunning(); }

    /// Use the settings of the program's controller; the settings tree must exist.
    static void saveWindowGeometry(wxWindow* window, const std::string& name);
    /// A top-level window is placed wholly on a display, and placed again once it is shown,
    /// where a window manager put it elsewhere.
    static void restoreWindowGeometry(wxWindow* window, const std::string& name);
    /// The position of each restored window, given again each tick while the window has not
    /// yet held it steadily since it was shown.
    static void placeShownWindows();
    void saveSashPosition(wxSplitterWindow* splitter, const std::string& name);
    void restoreSashPosition(wxSplitterWindow* splitter, const std::string& name);
    void saveColumnWidths(wxListCtrl* list, const std::string& name);
    void restoreColumnWidths(wxListCtrl* list, const std::string& name);

    using Hotkey = HotkeyMatcher::Hotkey;
    /// Replaces the record of the same command; a hotkey without keys is refused (false).
    bool registerHotkey(const Hotkey& hotkey) { return FHotkeys.registerHotkey(hotkey); }
    void unregisterHotkey(const std::string& command) { FHotkeys.unregisterHotkey(command); }
    const HotkeyMatcher& hotkeys() const { return FHotkeys; }
    /// For the application's event filter: 1 when a key press completed hotkeys (their commands
    /// have run, the press is consumed), else -1.
    static int filterHotkeys(wxEvent& event);

protected:
    /// The program's main window; by default its top window.
    virtual wxTopLevelWindow* mainTopWindow();
    /// Closes the program without a veto; by default its top window, else its main loop ends.
    virtual void closeOnTermination();

    GUIControllerWXEventHandler FEventReceiver;
    wxTimer FTimer;
    HotkeyMatcher FHotkeys;
    bool FSplashShown = false;
    bool FSplashAutoClose = false;
    uint64_t FSplashCloseTime = 0;
    wxFrame* FSplashWindow = nullptr;
    bool FIdleBound = false;
    wxLog* FLogHandler = nullptr; // the toolkit's active log target while it is ours
    ModalWindows FModalWindows;
    bool FTerminating = false;
};

} // namespace Application
